/*
 * Plain float value types for positions and colours. Equality compares components exactly, so
 * results that differ only by rounding are unequal.
 */
#pragma once

namespace ttt {

struct Vector2 {
  float x = 0.0f;
  float y = 0.0f;
  friend bool operator==(const Vector2&, const Vector2&) = default;
};

struct Vector3 {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  friend bool operator==(const Vector3&, const Vector3&) = default;
  Vector3 operator+(const Vector3& o) const { return {x + o.x, y + o.y, z + o.z}; }
  Vector3 operator-(const Vector3& o) const { return {x - o.x, y - o.y, z - o.z}; }
};

// A default colour is opaque white, not transparent.
struct Color {
  float r = 1.0f;
  float g = 1.0f;
  float b = 1.0f;
  float a = 1.0f;
  friend bool operator==(const Color&, const Color&) = default;
};

}  // namespace ttt
