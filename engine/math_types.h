/*
 * Gives the game plain value types for 2D points, 3D positions, colours and rectangles, plus
 * scalar helpers grouped in one struct. Nothing here keeps shared state: results come back as new
 * values, and only the compound assignments change the object they are called on. The two vector
 * types convert into each other implicitly, so a 3D position can go straight into 2D arithmetic
 * and lose its z on the way. Methods that divide by a vector's length test it first, so a zero
 * vector does not become NaN.
 */
#pragma once
// Small value types for a 2D game: vectors, colours, rectangles and the usual scalar helpers.
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace engine {

// Needed because Vector2 takes a Vector3 by reference in a constructor before Vector3 is defined.
struct Vector3;

struct Vector2 {
  float x = 0.f;
  float y = 0.f;

  constexpr Vector2() = default;
  constexpr Vector2(float x_, float y_) : x(x_), y(y_) {}
  // Dropping z is the common case (world position to a 2D point), so it converts implicitly.
  constexpr Vector2(const Vector3& v);  // NOLINT(google-explicit-constructor)

  static constexpr Vector2 zero() { return {0.f, 0.f}; }
  static constexpr Vector2 one() { return {1.f, 1.f}; }
  static constexpr Vector2 up() { return {0.f, 1.f}; }
  static constexpr Vector2 down() { return {0.f, -1.f}; }
  static constexpr Vector2 left() { return {-1.f, 0.f}; }
  static constexpr Vector2 right() { return {1.f, 0.f}; }

  float sqrMagnitude() const { return x * x + y * y; }
  float magnitude() const { return std::sqrt(sqrMagnitude()); }
  // (3, 4) has length 5 and gives (0.6, 0.8). A vector no longer than 1e-5 gives zero instead of a
  // direction made of rounding noise, so callers must expect a result that is not unit length.
  Vector2 normalized() const {
    float m = magnitude();
    return m > 1e-5f ? Vector2{x / m, y / m} : Vector2{};
  }

  constexpr Vector2 operator+(Vector2 o) const { return {x + o.x, y + o.y}; }
  constexpr Vector2 operator-(Vector2 o) const { return {x - o.x, y - o.y}; }
  constexpr Vector2 operator-() const { return {-x, -y}; }
  constexpr Vector2 operator*(float s) const { return {x * s, y * s}; }
  constexpr Vector2 operator/(float s) const { return {x / s, y / s}; }
  friend constexpr Vector2 operator*(float s, Vector2 v) { return v * s; }
  Vector2& operator+=(Vector2 o) { x += o.x; y += o.y; return *this; }
  Vector2& operator-=(Vector2 o) { x -= o.x; y -= o.y; return *this; }
  Vector2& operator*=(float s) { x *= s; y *= s; return *this; }
  // Exact comparison per component, with no tolerance; values that went through arithmetic may
  // differ in the last bit.
  constexpr bool operator==(const Vector2&) const = default;

  static constexpr Vector2 Scale(Vector2 a, Vector2 b) { return {a.x * b.x, a.y * b.y}; }
  static float Dot(Vector2 a, Vector2 b) { return a.x * b.x + a.y * b.y; }
  static float Distance(Vector2 a, Vector2 b) { return (a - b).magnitude(); }
  // t is held to 0..1, so the result never runs past either end.
  static Vector2 Lerp(Vector2 a, Vector2 b, float t) {
    t = std::clamp(t, 0.f, 1.f);
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
  }
  // t outside 0..1 extrapolates: from x = 0 to x = 10, t = 1.5 gives 15.
  static Vector2 LerpUnclamped(Vector2 a, Vector2 b, float t) { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }
  // Takes a step of length maxDelta along the straight line to the target. From (0, 0) towards (3,
  // 4) with maxDelta 2, the distance is 5 and the result is (1.2, 1.6).
  static Vector2 MoveTowards(Vector2 current, Vector2 target, float maxDelta) {
    Vector2 d = target - current;
    float dist = d.magnitude();
    // Returning the target itself makes the last step land exactly, so callers can compare with
    // ==. The zero test matters for a negative maxDelta, where the first test fails and the
    // division below would be by zero.
    if (dist <= maxDelta || dist == 0.f) return target;
    return current + d / dist * maxDelta;
  }
};

struct Vector3 {
  float x = 0.f;
  float y = 0.f;
  float z = 0.f;

  constexpr Vector3() = default;
  constexpr Vector3(float x_, float y_, float z_ = 0.f) : x(x_), y(y_), z(z_) {}
  // Puts a 2D point on the z = 0 plane. A Vector3 that passes through Vector2 and back therefore
  // loses its depth without any cast showing it.
  constexpr Vector3(Vector2 v) : x(v.x), y(v.y), z(0.f) {}  // NOLINT(google-explicit-constructor)

  static constexpr Vector3 zero() { return {0.f, 0.f, 0.f}; }
  static constexpr Vector3 one() { return {1.f, 1.f, 1.f}; }
  static constexpr Vector3 up() { return {0.f, 1.f, 0.f}; }
  static constexpr Vector3 down() { return {0.f, -1.f, 0.f}; }
  static constexpr Vector3 left() { return {-1.f, 0.f, 0.f}; }
  static constexpr Vector3 right() { return {1.f, 0.f, 0.f}; }
  static constexpr Vector3 forward() { return {0.f, 0.f, 1.f}; }

  float sqrMagnitude() const { return x * x + y * y + z * z; }
  float magnitude() const { return std::sqrt(sqrMagnitude()); }
  // Same 1e-5 cut-off as in Vector2, here with z counted in the length.
  Vector3 normalized() const {
    float m = magnitude();
    return m > 1e-5f ? Vector3{x / m, y / m, z / m} : Vector3{};
  }

  constexpr Vector3 operator+(const Vector3& o) const { return {x + o.x, y + o.y, z + o.z}; }
  constexpr Vector3 operator-(const Vector3& o) const { return {x - o.x, y - o.y, z - o.z}; }
  constexpr Vector3 operator-() const { return {-x, -y, -z}; }
  constexpr Vector3 operator*(float s) const { return {x * s, y * s, z * s}; }
  constexpr Vector3 operator/(float s) const { return {x / s, y / s, z / s}; }
  friend constexpr Vector3 operator*(float s, const Vector3& v) { return v * s; }
  Vector3& operator+=(const Vector3& o) { x += o.x; y += o.y; z += o.z; return *this; }
  Vector3& operator-=(const Vector3& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
  Vector3& operator*=(float s) { x *= s; y *= s; z *= s; return *this; }
  constexpr bool operator==(const Vector3&) const = default;

  static constexpr Vector3 Scale(const Vector3& a, const Vector3& b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
  static float Dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
  static float Distance(const Vector3& a, const Vector3& b) { return (a - b).magnitude(); }
  static Vector3 Lerp(const Vector3& a, const Vector3& b, float t) {
    t = std::clamp(t, 0.f, 1.f);
    return a + (b - a) * t;
  }
  static Vector3 LerpUnclamped(const Vector3& a, const Vector3& b, float t) { return a + (b - a) * t; }
  // Measures distance in three dimensions, so a difference in z uses up part of maxDelta even when
  // only x and y matter to the caller.
  static Vector3 MoveTowards(const Vector3& current, const Vector3& target, float maxDelta) {
    Vector3 d = target - current;
    float dist = d.magnitude();
    if (dist <= maxDelta || dist == 0.f) return target;
    return current + d / dist * maxDelta;
  }
};

// Defined here because reading v.x and v.y needs the complete Vector3. Being constexpr makes it
// implicitly inline, so several sources can include the header.
constexpr Vector2::Vector2(const Vector3& v) : x(v.x), y(v.y) {}

// Defaults to opaque white. Channels are stored as given, without clamping to 0..1.
struct Color {
  float r = 1.f;
  float g = 1.f;
  float b = 1.f;
  float a = 1.f;

  constexpr Color() = default;
  constexpr Color(float r_, float g_, float b_, float a_ = 1.f) : r(r_), g(g_), b(b_), a(a_) {}

  static constexpr Color white() { return {1.f, 1.f, 1.f, 1.f}; }
  static constexpr Color black() { return {0.f, 0.f, 0.f, 1.f}; }
  static constexpr Color red() { return {1.f, 0.f, 0.f, 1.f}; }
  static constexpr Color green() { return {0.f, 1.f, 0.f, 1.f}; }
  static constexpr Color blue() { return {0.f, 0.f, 1.f, 1.f}; }
  static constexpr Color yellow() { return {1.f, 0.92f, 0.016f, 1.f}; }
  static constexpr Color gray() { return {0.5f, 0.5f, 0.5f, 1.f}; }
  static constexpr Color clear() { return {0.f, 0.f, 0.f, 0.f}; }

  // Blends the four channels independently, alpha included. Halfway from white() to clear() is
  // (0.5, 0.5, 0.5, 0.5): the colour darkens while it fades. To fade only, keep r, g and b equal
  // at both ends.
  static Color Lerp(const Color& x, const Color& y, float t) {
    t = std::clamp(t, 0.f, 1.f);
    return {x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t, x.a + (y.a - x.a) * t};
  }
  constexpr bool operator==(const Color&) const = default;
};

// Axis-aligned rectangle; (x, y) is the minimum corner.
struct Rect {
  float x = 0.f;
  float y = 0.f;
  float width = 0.f;
  float height = 0.f;

  constexpr Rect() = default;
  constexpr Rect(float x_, float y_, float w, float h) : x(x_), y(y_), width(w), height(h) {}
  // Corners (1, 2) and (4, 6) give position (1, 2) and size 3 by 4. The corners are not sorted, so
  // swapped ones produce a negative size.
  static Rect MinMax(float xmin, float ymin, float xmax, float ymax) { return {xmin, ymin, xmax - xmin, ymax - ymin}; }

  float xMin() const { return x; }
  float yMin() const { return y; }
  // Derived from the stored corner and size, so changing x moves both edges while changing width
  // moves only this one.
  float xMax() const { return x + width; }
  float yMax() const { return y + height; }
  Vector2 min() const { return {x, y}; }
  Vector2 max() const { return {x + width, y + height}; }
  Vector2 center() const { return {x + width * 0.5f, y + height * 0.5f}; }
  Vector2 size() const { return {width, height}; }

  // Edges count as inside, as a pointer exactly on a border hits the widget.
  bool Contains(Vector2 p) const { return p.x >= x && p.x <= x + width && p.y >= y && p.y <= y + height; }
  // Touching edges do not overlap.
  bool Overlaps(const Rect& o) const { return x < o.xMax() && o.x < xMax() && y < o.yMax() && o.y < yMax(); }
  constexpr bool operator==(const Rect&) const = default;
};

struct Mathf {
  static constexpr float PI = 3.14159265358979f;
  static constexpr float Deg2Rad = PI / 180.f;
  static constexpr float Rad2Deg = 180.f / PI;
  // The smallest normal float, not a comparison tolerance; Approximately uses its own.
  static constexpr float Epsilon = 1.17549435e-38f;
  static constexpr float Infinity = HUGE_VALF;

  static float Abs(float v) { return std::fabs(v); }
  static int Abs(int v) { return v < 0 ? -v : v; }
  // Zero counts as positive, so the result is 1 or -1 and never 0.
  static float Sign(float v) { return v >= 0.f ? 1.f : -1.f; }
  static float Min(float a, float b) { return a < b ? a : b; }
  static float Max(float a, float b) { return a > b ? a : b; }
  static int Min(int a, int b) { return a < b ? a : b; }
  static int Max(int a, int b) { return a > b ? a : b; }
  // NaN fails both comparisons and comes back unchanged.
  static float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
  static int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
  static float Clamp01(float v) { return Clamp(v, 0.f, 1.f); }
  static float Lerp(float a, float b, float t) { return a + (b - a) * Clamp01(t); }
  static float LerpUnclamped(float a, float b, float t) { return a + (b - a) * t; }
  // The inverse of Lerp: for a = 10, b = 20, v = 15 gives 0.5. It also works with a above b, since
  // both differences change sign. An empty range gives 0 instead of dividing by zero.
  static float InverseLerp(float a, float b, float v) { return a != b ? Clamp01((v - a) / (b - a)) : 0.f; }
  // Repeated calls from 0 towards 10 with maxDelta 3 give 3, 6, 9 and then exactly 10, without
  // overshooting.
  static float MoveTowards(float current, float target, float maxDelta) {
    if (std::fabs(target - current) <= maxDelta) return target;
    return current + Sign(target - current) * maxDelta;
  }
  // Uses floor so negative input wraps upwards: t = -1 with length 3 gives -1 + 3 = 2. The clamp
  // catches rounding that would land just outside the range. length must not be zero.
  static float Repeat(float t, float length) { return Clamp(t - std::floor(t / length) * length, 0.f, length); }
  // Rises from 0 to length and falls back, over a period of twice the length. With length 3, t = 4
  // stays 4 after wrapping at 6, and 3 - |4 - 3| gives 2.
  static float PingPong(float t, float length) {
    t = Repeat(t, length * 2.f);
    return length - std::fabs(t - length);
  }
  static float Sqrt(float v) { return std::sqrt(v); }
  static float Pow(float b, float e) { return std::pow(b, e); }
  static float Sin(float v) { return std::sin(v); }
  static float Cos(float v) { return std::cos(v); }
  static float Atan2(float y, float x) { return std::atan2(y, x); }
  static float Floor(float v) { return std::floor(v); }
  static float Ceil(float v) { return std::ceil(v); }
  // The floor comes before the cast because a cast alone truncates towards zero: -1.5 must give
  // -2, not -1. The result has to fit an int.
  static int FloorToInt(float v) { return static_cast<int>(std::floor(v)); }
  static int CeilToInt(float v) { return static_cast<int>(std::ceil(v)); }
  // Halves go to the even neighbour, the rounding the game shows numbers with.
  static float Round(float v) { return std::nearbyint(v); }
  // In the default rounding mode 2.5 gives 2 and 3.5 gives 4, so this matches Round.
  static int RoundToInt(float v) { return static_cast<int>(std::nearbyint(v)); }
  // The tolerance is relative for large values and fixed for small ones: about 0.001 near 1000,
  // but 1e-6 once both magnitudes are 1 or less.
  static bool Approximately(float a, float b) {
    return std::fabs(b - a) < std::max(1e-6f * std::max(std::fabs(a), std::fabs(b)), 1e-6f);
  }
};

}  // namespace engine
