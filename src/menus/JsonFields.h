#pragma once

// Reading and writing the fields of the saved records' JSON objects, shared by their formats.

#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "menus/SaveFormat.h"

namespace ttt::json_fields {

using Json = nlohmann::ordered_json;

inline std::string Dump(const Json& json) {
  // A name with broken UTF-8 is written with replacement characters rather than failing the save.
  return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

inline Json ParseObject(std::string_view text) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) throw BrokenRecord("it is empty");
  Json json = Json::parse(text, nullptr, false);
  if (json.is_discarded()) throw BrokenRecord("it is not JSON");
  if (!json.is_object()) throw BrokenRecord("it is not a JSON object");
  return json;
}

// Reads the fields of one object, collecting the values that lie outside their range.
class FieldReader {
 public:
  FieldReader(const Json& object, std::vector<std::string>& problems) : object_(object), problems_(problems) {}

  // An absent key and null both leave the text absent.
  void Text(const char* key, std::optional<std::string>& field) const {
    const Json* value = Find(key);
    if (value == nullptr || value->is_null()) return;
    if (!value->is_string()) throw WrongType(key);
    const auto& text = value->get_ref<const std::string&>();
    if (text.size() > kMaxSavedTextBytes) {
      throw BrokenRecord(std::string(key) + " is longer than " + std::to_string(kMaxSavedTextBytes) + " bytes");
    }
    field = text;
  }

  void Flag(const char* key, bool& field) const {
    const Json* value = Find(key);
    if (value == nullptr) return;
    if (!value->is_boolean()) throw WrongType(key);
    field = value->get<bool>();
  }

  // Takes the number when it lies in [min, max]; otherwise the field keeps its default.
  void Number(const char* key, std::int32_t& field, std::int64_t min = std::numeric_limits<std::int32_t>::min(),
              std::int64_t max = std::numeric_limits<std::int32_t>::max()) const {
    const Json* value = Find(key);
    if (value == nullptr) return;
    // A whole number too long for 64 bits arrives as a floating-point one: it is out of range, not of the wrong type.
    if (value->is_number_float() && std::isfinite(value->get<double>()) &&
        std::trunc(value->get<double>()) == value->get<double>()) {
      Refuse(key, *value, field);
      return;
    }
    if (!value->is_number_integer()) throw WrongType(key);
    const bool huge =
        value->is_number_unsigned() &&
        value->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    const std::int64_t number = huge ? std::numeric_limits<std::int64_t>::max() : value->get<std::int64_t>();
    if (number < min || number > max) {
      Refuse(key, *value, field);
      return;
    }
    field = static_cast<std::int32_t>(number);
  }

  // Enumerations number their members 0 to count - 1.
  template <class Enum>
  void Member(const char* key, Enum& field, std::int32_t count) const {
    auto number = static_cast<std::int32_t>(field);
    Number(key, number, 0, count - 1);
    field = static_cast<Enum>(number);
  }

 private:
  void Refuse(const char* key, const Json& value, std::int32_t field) const {
    problems_.push_back(std::string(key) + " " + Dump(value) + " is out of range; using " + std::to_string(field));
  }
  const Json* Find(const char* key) const {
    auto it = object_.find(key);
    return it == object_.end() ? nullptr : &*it;
  }
  static BrokenRecord WrongType(const char* key) { return BrokenRecord(std::string(key) + " has the wrong type"); }

  const Json& object_;
  std::vector<std::string>& problems_;
};

}  // namespace ttt::json_fields
