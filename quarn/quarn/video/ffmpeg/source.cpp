#include "quarn/quarn/video/ffmpeg/source.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <mutex>

namespace quarn::video::ffmpeg {

namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Unreserved and reserved characters of a URL; everything else travels percent-escaped.
bool url_char(char c) {
    if (is_alpha(c) || is_digit(c))
        return true;
    return std::string_view("-._~:/?#[]@!$&'()*+,;=").find(c) != std::string_view::npos;
}

int interrupted(void* opaque) {
    return static_cast<const std::atomic<bool>*>(opaque)->load(std::memory_order_relaxed) ? 1 : 0;
}

struct FreeDict {
    AVDictionary* d = nullptr;
    ~FreeDict() { av_dict_free(&d); }
};

} // namespace

base::Result<void> check_url(std::string_view text) {
    const auto bad = [&] { return base::Error::invalid_params("invalid URL: " + std::string(text)); };
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || !is_alpha(text[0]))
        return bad();
    for (char c : text.substr(0, colon))
        if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.')
            return bad();
    for (std::size_t i = colon; i < text.size(); ++i) {
        if (text[i] == '%') {
            if (i + 2 >= text.size() || !is_hex(text[i + 1]) || !is_hex(text[i + 2]))
                return bad();
            i += 2;
        } else if (!url_char(text[i])) {
            return bad();
        }
    }
    return base::ok();
}

std::string header_lines(std::span<const Header> headers) {
    std::string lines;
    for (const Header& h : headers)
        lines += h.name + ": " + h.value + "\r\n";
    return lines;
}

base::Result<std::string> locate(const Source& source) {
    if (source.kind == Source::Kind::Url) {
        TRY(check_url(source.text));
        return source.text;
    }
    struct stat st;
    if (source.text.empty() || ::stat(source.text.c_str(), &st) != 0)
        return base::Error::new_with(base::Code::NotFound, "no such file: " + source.text);
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(source.text, ec);
    return "file:" + (ec ? source.text : absolute.string());
}

base::Result<InputPtr> open_input(const Source& source, std::span<const Header> headers,
                                  const std::atomic<bool>* stop) {
    // Failures come back as values with FFmpeg's reason; its own log would print a line for
    // every damaged packet of a broken file.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_FATAL); });
    const std::string target = TRY(locate(source));
    FreeDict options;
    if (source.kind == Source::Kind::Url) {
        av_dict_set(&options.d, "protocol_whitelist", URL_PROTOCOLS, 0);
        // A server that stops answering would otherwise hold a read (and a poster worker's
        // probe, which nothing interrupts) forever: as long as a player may take to load.
        av_dict_set(&options.d, "rw_timeout", "30000000", 0);
        if (!headers.empty())
            av_dict_set(&options.d, "headers", header_lines(headers).c_str(), 0);
    } else {
        av_dict_set(&options.d, "protocol_whitelist", "file", 0);
    }

    AVFormatContext* raw = avformat_alloc_context();
    KESTRIN_ASSERT(raw != nullptr, "avformat_alloc_context failed");
    if (stop)
        raw->interrupt_callback = {interrupted, const_cast<std::atomic<bool>*>(stop)};
    // On failure avformat_open_input frees the context itself.
    if (const int e = avformat_open_input(&raw, target.c_str(), nullptr, &options.d); e < 0)
        return media_error("can't open the media", e);
    InputPtr input(raw);
    if (const int e = avformat_find_stream_info(input.get(), nullptr); e < 0)
        return media_error("can't read the media's streams", e);
    return input;
}

} // namespace quarn::video::ffmpeg
