#pragma once
// The JSON the tooling reads (scripts) and writes (reports, probes): a small value tree.

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.hpp"

namespace quarn::tooling::json {

class Value;
using Array = std::vector<Value>;
// Members in document order; lookups take the last of repeated names, as most readers do.
using Object = std::vector<std::pair<std::string, Value>>;

class Value {
  public:
    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : v_(b) {}
    Value(double d) : v_(d) {}
    Value(std::string s) : v_(std::move(s)) {}
    Value(Array a) : v_(std::make_shared<Array>(std::move(a))) {}
    Value(Object o) : v_(std::make_shared<Object>(std::move(o))) {}

    bool is_null() const { return v_.index() == 0; }
    const bool* boolean() const { return std::get_if<bool>(&v_); }
    const double* number() const { return std::get_if<double>(&v_); }
    const std::string* string() const { return std::get_if<std::string>(&v_); }
    const Array* array() const;
    const Object* object() const;

    // The member's value, or null when this is no object or lacks it.
    const Value* find(std::string_view name) const;

  private:
    std::variant<std::monostate, bool, double, std::string, std::shared_ptr<Array>, std::shared_ptr<Object>>
        v_;
};

// The whole text as one JSON value; the error names the line and column.
base::Result<Value> parse(std::string_view text);

// The shortest decimal that reads back as the same double, ".0" on whole numbers, exponents
// as 1e300 and 1e-7; NaN, inf and -inf as those words.
std::string shortest(double v);
// As shortest, with null for non-finite values.
std::string number_text(double v);
// A JSON string literal.
std::string quoted(std::string_view s);

} // namespace quarn::tooling::json
