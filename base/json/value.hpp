#pragma once
// json::Value: a parsed or built JSON document. Objects keep one value per key, sorted by
// the bytes of their keys, so a value written out lists its members in ascending key order.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace base::json {

class Value;
struct Member;
using Array = std::vector<Value>;

// The members of an object, sorted by key bytes, each key once.
class Object {
  public:
    // Defined below, once Member is complete.
    Object();
    Object(const Object&);
    Object(Object&&) noexcept;
    Object& operator=(const Object&);
    Object& operator=(Object&&) noexcept;
    ~Object();
    Object(std::initializer_list<Member> members);

    std::size_t size() const;
    bool empty() const;
    const Member* begin() const;
    const Member* end() const;
    Member* begin();
    Member* end();

    const Value* find(std::string_view key) const;
    Value* find(std::string_view key);
    // The value under `key`, inserted as null when missing.
    Value& operator[](std::string_view key);
    // Sets `key` to `value`, replacing an earlier value.
    Value& insert_or_assign(std::string key, Value value);
    bool erase(std::string_view key);

    // Bulk building: append in any order, then normalize() once. Of equal keys the last
    // appended wins, as when a text repeats a key.
    void append(std::string key, Value value);
    void normalize();
    void reserve(std::size_t n);

    bool operator==(const Object& other) const;

  private:
    std::vector<Member> members_;
};

class Value {
  public:
    enum class Kind : std::uint8_t { Null, Boolean, Integer, Number, String, Array, Object };

    Value() noexcept = default;
    Value(std::nullptr_t) noexcept {}
    Value(bool b) noexcept : v_(b) {}
    template <std::integral T>
    requires(!std::is_same_v<T, bool>) Value(T n)
    noexcept {
        if constexpr (std::is_signed_v<T>)
            v_.template emplace<std::int64_t>(n);
        else if (static_cast<std::uint64_t>(n) <= static_cast<std::uint64_t>(INT64_MAX))
            v_.template emplace<std::int64_t>(static_cast<std::int64_t>(n));
        else
            v_.template emplace<std::uint64_t>(n);
    }
    Value(double d) noexcept : v_(d) {}
    Value(std::string s) noexcept : v_(std::move(s)) {}
    Value(std::string_view s) : v_(std::string(s)) {}
    Value(const char* s) : v_(std::string(s)) {}
    Value(Array a) noexcept : v_(std::move(a)) {}
    Value(Object o) noexcept : v_(std::move(o)) {}

    Kind kind() const {
        constexpr Kind kinds[] = {Kind::Null,   Kind::Boolean, Kind::Integer, Kind::Integer,
                                  Kind::Number, Kind::String,  Kind::Array,   Kind::Object};
        return kinds[v_.index()];
    }
    bool is_null() const { return v_.index() == 0; }
    bool is_integer() const { return kind() == Kind::Integer; }
    // A JSON number written with a fraction or exponent (or a value built from a double).
    bool is_float() const { return kind() == Kind::Number; }

    std::optional<bool> as_bool() const;
    // An integer that fits the type; floats never convert.
    std::optional<std::int64_t> as_i64() const;
    std::optional<std::uint64_t> as_u64() const;
    // Any number, integers converted.
    std::optional<double> as_f64() const;
    const std::string* as_string() const { return std::get_if<std::string>(&v_); }
    std::string* as_string() { return std::get_if<std::string>(&v_); }
    const Array* as_array() const { return std::get_if<Array>(&v_); }
    Array* as_array() { return std::get_if<Array>(&v_); }
    const Object* as_object() const { return std::get_if<Object>(&v_); }
    Object* as_object() { return std::get_if<Object>(&v_); }

    // The member `key` of an object; null when this is no object or has no such key.
    const Value* find(std::string_view key) const;

    // For readers: whether an integer is stored as a negative i64 or a u64 above i64.
    bool holds_u64() const { return v_.index() == 3; }

    Array& make_array() { return v_.template emplace<Array>(); }
    Object& make_object() { return v_.template emplace<Object>(); }
    std::string& make_string() { return v_.template emplace<std::string>(); }

    bool operator==(const Value& other) const { return v_ == other.v_; }

  private:
    std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, std::string, Array, Object> v_;
};

struct Member {
    std::string key;
    Value value;
    bool operator==(const Member&) const = default;
};

inline Object::Object() = default;
inline Object::Object(const Object&) = default;
inline Object::Object(Object&&) noexcept = default;
inline Object& Object::operator=(const Object&) = default;
inline Object& Object::operator=(Object&&) noexcept = default;
inline Object::~Object() = default;

inline Object::Object(std::initializer_list<Member> members) {
    members_.assign(members.begin(), members.end());
    normalize();
}

inline std::size_t Object::size() const { return members_.size(); }
inline bool Object::empty() const { return members_.empty(); }
inline void Object::reserve(std::size_t n) { members_.reserve(n); }
inline const Member* Object::begin() const { return members_.data(); }
inline const Member* Object::end() const { return members_.data() + members_.size(); }
inline Member* Object::begin() { return members_.data(); }
inline Member* Object::end() { return members_.data() + members_.size(); }

inline bool Object::operator==(const Object& other) const { return members_ == other.members_; }

inline std::optional<bool> Value::as_bool() const {
    if (auto b = std::get_if<bool>(&v_))
        return *b;
    return std::nullopt;
}

inline std::optional<std::int64_t> Value::as_i64() const {
    if (auto i = std::get_if<std::int64_t>(&v_))
        return *i;
    return std::nullopt;
}

inline std::optional<std::uint64_t> Value::as_u64() const {
    if (auto i = std::get_if<std::int64_t>(&v_))
        return *i >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(*i)) : std::nullopt;
    if (auto u = std::get_if<std::uint64_t>(&v_))
        return *u;
    return std::nullopt;
}

inline std::optional<double> Value::as_f64() const {
    switch (v_.index()) {
    case 2:
        return static_cast<double>(std::get<2>(v_));
    case 3:
        return static_cast<double>(std::get<3>(v_));
    case 4:
        return std::get<4>(v_);
    default:
        return std::nullopt;
    }
}

inline const Value* Value::find(std::string_view key) const {
    auto o = as_object();
    return o ? o->find(key) : nullptr;
}

} // namespace base::json
