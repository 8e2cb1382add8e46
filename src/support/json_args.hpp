#pragma once
// Reading command arguments and payload records from the argument object, and writing replies.
//
// The argument object is a nlohmann::json (std::map storage): a key given twice keeps its last
// value and keys are visited in byte order, which is the order in which a record reports the first
// value of a wrong type. Replies are ordered_json so that a record's keys keep their declared order.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "support/result.hpp"

namespace tovalin::json {

using Value = nlohmann::json;
using Reply = nlohmann::ordered_json;

// What a reading error says it found: "null", "boolean `true`", "integer `5`",
// "floating point `2.5`", "string \"abc\"", "sequence" or "map".
std::string describe(const Value& value);

Error invalid_type(const Value& found, std::string_view expected);

// --- plain kinds -------------------------------------------------------------------------------

template <typename T>
struct Kind;

template <>
struct Kind<std::string> {
    static constexpr std::string_view expected = "a string";
    static Result<std::string> read(const Value& v);
};
template <>
struct Kind<std::int64_t> {
    static constexpr std::string_view expected = "i64";
    static Result<std::int64_t> read(const Value& v);
};
template <>
struct Kind<double> {
    static constexpr std::string_view expected = "f64";
    static Result<double> read(const Value& v);
};
template <>
struct Kind<bool> {
    static constexpr std::string_view expected = "a boolean";
    static Result<bool> read(const Value& v);
};

// --- records -----------------------------------------------------------------------------------
// A record is a plain struct with a specialisation of Shape naming it and listing its fields in
// declared order; a field of type std::optional<T> is optional, any other is required:
//
//   template <> struct json::Shape<LoginPayload> {
//       static constexpr std::string_view name = "LoginPayload";
//       static constexpr auto fields = std::make_tuple(json::field("username", &LoginPayload::username),
//                                                      json::field("password", &LoginPayload::password));
//   };

template <typename Record, typename T>
struct Field {
    std::string_view name;
    T Record::*member;
};

template <typename Record, typename T>
constexpr Field<Record, T> field(std::string_view name, T Record::*member) {
    return {name, member};
}

template <typename Record>
struct Shape;

template <typename T>
concept RecordType = requires {
    Shape<T>::name;
    Shape<T>::fields;
};

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <typename T>
Result<T> read(const Value& v);

namespace detail {

std::string length_text(std::string_view record, std::size_t fields);

template <typename T>
Result<void> read_field_value(const Value& v, T& out) {
    if constexpr (IsOptional<T>::value) {
        if (v.is_null()) {
            out.reset();
            return {};
        }
        auto r = read<typename T::value_type>(v);
        if (!r) return r.error();
        out = std::move(*r);
    } else {
        auto r = read<T>(v);
        if (!r) return r.error();
        out = std::move(*r);
    }
    return {};
}

// Calls f(index, field) for each field in declared order until f returns false.
template <typename Tuple, typename F>
bool for_each_field(const Tuple& fields, F&& f) {
    return std::apply(
        [&](const auto&... field) {
            std::size_t index = 0;
            return (f(index++, field) && ...);
        },
        fields);
}

template <typename Record>
Result<Record> read_object(const Value& object) {
    constexpr auto& fields = Shape<Record>::fields;
    constexpr std::size_t count = std::tuple_size_v<std::decay_t<decltype(fields)>>;
    Record record{};
    bool seen[count] = {};
    std::optional<Error> failure;
    // Keys come in byte order; the first value of a wrong type ends the reading.
    for (auto it = object.begin(); it != object.end() && !failure; ++it) {
        for_each_field(fields, [&](std::size_t index, const auto& f) {
            if (f.name != it.key()) return true;
            seen[index] = true;
            auto r = read_field_value(it.value(), record.*(f.member));
            if (!r) failure = r.error();
            return false;
        });
    }
    if (failure) return *failure;
    for_each_field(fields, [&](std::size_t index, const auto& f) {
        using Member = std::remove_cvref_t<decltype(record.*(f.member))>;
        if (seen[index] || IsOptional<Member>::value) return true;
        failure = fail("missing field `" + std::string(f.name) + "`");
        return false;
    });
    if (failure) return *failure;
    return record;
}

template <typename Record>
Result<Record> read_array(const Value& array) {
    constexpr auto& fields = Shape<Record>::fields;
    constexpr std::size_t count = std::tuple_size_v<std::decay_t<decltype(fields)>>;
    Record record{};
    std::optional<Error> failure;
    // Elements are read one by one, so a wrong type before the end beats a short array.
    for_each_field(fields, [&](std::size_t index, const auto& f) {
        if (index >= array.size()) {
            failure = fail("invalid length " + std::to_string(array.size()) + ", expected " +
                           length_text(Shape<Record>::name, count));
            return false;
        }
        auto r = read_field_value(array[index], record.*(f.member));
        if (!r) failure = r.error();
        return r.ok();
    });
    if (failure) return *failure;
    if (array.size() > count)
        return fail("invalid length " + std::to_string(array.size()) + ", expected fewer elements in array");
    return record;
}

}  // namespace detail

template <typename T>
Result<T> read(const Value& v) {
    if constexpr (RecordType<T>) {
        if (v.is_object()) return detail::read_object<T>(v);
        if (v.is_array()) return detail::read_array<T>(v);
        return invalid_type(v, "struct " + std::string(Shape<T>::name));
    } else {
        return Kind<T>::read(v);
    }
}

// --- top-level arguments -----------------------------------------------------------------------

// The argument object of one call, read by key; failures carry the invalid-args wrapping that
// names the key and the command.
class Arguments {
public:
    Arguments(const Value& object, std::string_view command) : object_(object), command_(command) {}

    template <typename T>
    Result<T> required(std::string_view key) const {
        const Value* v = find(key);
        if (!v)
            return wrap(key, "command " + std::string(command_) + " missing required key " + std::string(key));
        auto r = read<T>(*v);
        if (!r) return wrap(key, r.error_text());
        return r;
    }

    template <typename T>
    Result<std::optional<T>> optional(std::string_view key) const {
        const Value* v = find(key);
        if (!v || v->is_null()) return std::optional<T>{};
        auto r = read<T>(*v);
        if (!r) return wrap(key, r.error_text());
        return std::optional<T>{std::move(*r)};
    }

    std::string_view command() const { return command_; }

private:
    const Value* find(std::string_view key) const;
    Error wrap(std::string_view key, const std::string& message) const;

    const Value& object_;
    std::string_view command_;
};

// --- replies -----------------------------------------------------------------------------------

// Writes a reply value: integers as integers, reals in number_text::json_form (non-finite as
// null), strings escaped as JSON requires with ill-formed UTF-8 made U+FFFD, record keys in their
// stored order.
std::string write(const Reply& value);

template <typename T>
Reply nullable(const std::optional<T>& value) {
    return value ? Reply(*value) : Reply(nullptr);
}

// A reply record built field by field, its keys in the order added. The rows of long lists use it:
// Reply's initializer-list form builds each pair as a two-element array first and searches the
// keys already present before adding each one.
class Record {
public:
    explicit Record(std::size_t fields) : value_(Reply::object()) { fields_().reserve(fields); }

    Record& add(std::string_view key, Reply value) {
        fields_().emplace_back(std::string(key), std::move(value));
        return *this;
    }
    template <typename T>
    Record& add(std::string_view key, const std::optional<T>& value) {
        return add(key, nullable(value));
    }

    // The record built; the builder is left empty.
    Reply reply() { return std::move(value_); }

private:
    Reply::object_t& fields_() { return value_.get_ref<Reply::object_t&>(); }

    Reply value_;
};

}  // namespace tovalin::json
