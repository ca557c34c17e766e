#pragma once
// Reading a record's members as untrusted JSON: each has its type, or the record is refused naming
// the record, the key and the type it must have. For replay.cpp alone.

#include "grating/error.hpp"

#include <nlohmann/json.hpp>
#include <string>
#include <utility>

namespace kestravel::detail {

using nlohmann::json;

// One record's reader: every refusal names the record.
class RecordReader {
  public:
    explicit RecordReader(std::string path) : path_(std::move(path)) {}

    [[noreturn]] void refuse(const std::string& why) const {
        fail("not a Kestravel record: " + why);
    }
    // A record this program cannot replay, though it is one.
    [[noreturn]] void fail(const std::string& why) const { throw Error(path_ + ": " + why); }

    const json& member(const json& object, const std::string& where, const char* key) const {
        const auto it = object.find(key);
        if (it == object.end())
            refuse("no \"" + (where.empty() ? std::string(key) : where + "." + key) + "\"");
        return *it;
    }

    [[noreturn]] void wrong_type(const std::string& key, const char* expected,
                                 const json& value) const {
        refuse("\"" + key + "\" must be " + expected + ", not " + type_words(value));
    }

    const json& typed(const json& object, const std::string& where, const char* key,
                      json::value_t type) const {
        const json& value = member(object, where, key);
        const bool number = type == json::value_t::number_float;
        if (number ? !value.is_number() : value.type() != type)
            wrong_type(where.empty() ? key : where + "." + key, type_name(type), value);
        return value;
    }

    std::string string_of(const json& object, const std::string& where, const char* key) const {
        return typed(object, where, key, json::value_t::string).get<std::string>();
    }
    double number_of(const json& object, const std::string& where, const char* key) const {
        return typed(object, where, key, json::value_t::number_float).get<double>();
    }

  private:
    static const char* type_name(json::value_t type) {
        switch (type) {
        case json::value_t::string:
            return "a string";
        case json::value_t::boolean:
            return "true or false";
        case json::value_t::object:
            return "an object";
        case json::value_t::array:
            return "an array";
        default:
            return "a number";
        }
    }
    static std::string type_words(const json& value) {
        if (value.is_null()) return "null";
        if (value.is_number()) return "a number";
        if (value.is_boolean()) return "a boolean";
        return type_name(value.type());
    }

    std::string path_;
};

} // namespace kestravel::detail
