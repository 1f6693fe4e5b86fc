/*
 * Splits headers into two parallel lists of copied strings, both in input order with duplicates
 * and empty strings kept, so equal positions belong to the same header.
 */
#include "quarn/quarn/video/handles.hpp"

namespace quarn::video {

std::vector<std::string> header_names(std::span<const Header> headers) {
    std::vector<std::string> names;
    names.reserve(headers.size());
    for (const Header& h : headers)
        names.push_back(h.name);
    return names;
}

std::vector<std::string> header_values(std::span<const Header> headers) {
    std::vector<std::string> values;
    values.reserve(headers.size());
    for (const Header& h : headers)
        values.push_back(h.value);
    return values;
}

} // namespace quarn::video
