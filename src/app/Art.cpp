/*
 * Draws the game's pictures as SVG text, built on request from a sprite name. SpriteSvg matches
 * the name, takes a theme or avatar number from its last character and hands it to one of the
 * drawing functions, which join shapes into a body that Svg wraps. Shapes are painted in the order
 * they are appended, so later ones cover earlier ones. The drawing functions index their tables
 * unchecked and rely on SpriteSvg for the range; the theme colour functions at the end check their
 * own argument.
 */
#include "app/Art.h"

#include <array>
#include <string_view>

namespace ttt::app {

namespace {

struct Palette {
  const char* bgTop;
  const char* bgBottom;
  const char* accent;  // soft shapes in the background
  const char* line;
  const char* cross;
  const char* naught;
  Color label;      // texts on the background
  Color indicator;  // the turn indicator's ring, drawn on the background
  Color chip;       // the round patch a mark sits on away from the board
};

// Midnight, Paper, Sunset.
constexpr std::array<Palette, kThemeCount> kThemes{{
    {"#141b3a",
     "#070a18",
     "#2a3a7a",
     "#8fa6ff",
     "#ff5d73",
     "#3ee0c8",
     {0.86f, 0.89f, 0.97f, 1.0f},
     {1.0f, 0.83f, 0.30f, 1.0f},
     {0.08f, 0.11f, 0.23f, 1.0f}},
    {"#fbf3e0",
     "#eadbb8",
     "#e2cfa3",
     "#6b5a45",
     "#1f3d7a",
     "#c0392b",
     {0.23f, 0.18f, 0.13f, 1.0f},
     {0.54f, 0.35f, 0.0f, 1.0f},
     {0.98f, 0.95f, 0.88f, 1.0f}},
    {"#ff9a5a",
     "#6b2a7a",
     "#ffcf7a",
     "#fff2d8",
     "#2b1d59",
     "#fff2d8",
     {0.17f, 0.11f, 0.35f, 1.0f},
     {0.17f, 0.06f, 0.29f, 1.0f},
     {0.85f, 0.49f, 0.38f, 1.0f}},
}};

// The viewBox repeats the size, so one drawing unit is one pixel at the natural size. The body
// goes in unescaped and has to be valid SVG; attributes use single quotes so that the C++ strings
// need no escapes.
std::string Svg(int w, int h, const std::string& body) {
  return "<svg xmlns='http://www.w3.org/2000/svg' width='" + std::to_string(w) + "' height='" + std::to_string(h) +
         "' viewBox='0 0 " + std::to_string(w) + " " + std::to_string(h) + "'>" + body + "</svg>";
}

// The gradient fills the whole 720 by 1280 picture first, and each theme then paints its own
// decoration over it. The branches follow the order of kThemes, with the last one taking whatever
// is neither 0 nor 1.
std::string Background(int t) {
  const Palette& p = kThemes[static_cast<std::size_t>(t)];
  std::string body =
      std::string("<defs><linearGradient id='g' x1='0%' y1='0%' x2='0%' y2='100%'><stop offset='0' stop-color='") +
      p.bgTop + "'/><stop offset='1' stop-color='" + p.bgBottom +
      "'/></linearGradient></defs><rect width='720' height='1280' fill='url(#g)'/>";
  if (t == 0) {
    // Stars.
    constexpr std::array<std::array<int, 3>, 14> stars{{{60, 90, 3},
                                                        {200, 40, 2},
                                                        {330, 120, 2},
                                                        {520, 70, 3},
                                                        {660, 150, 2},
                                                        {90, 300, 2},
                                                        {640, 420, 3},
                                                        {40, 760, 2},
                                                        {680, 880, 2},
                                                        {120, 1050, 3},
                                                        {600, 1120, 2},
                                                        {360, 1010, 2},
                                                        {250, 1180, 2},
                                                        {470, 1230, 3}}};
    for (const auto& s : stars) {
      // Each star is a centre x, a centre y and a radius.
      body += "<circle cx='" + std::to_string(s[0]) + "' cy='" + std::to_string(s[1]) + "' r='" + std::to_string(s[2]) +
              "' fill='#dfe6ff' fill-opacity='0.7'/>";
    }
    // The circle reaches x 860 and y 1440, past the right and bottom edges, so just a part of it
    // shows in the corner.
    body += std::string("<circle cx='600' cy='1180' r='260' fill='") + p.accent + "' fill-opacity='0.35'/>";
  } else if (t == 1) {
    // Ruled paper.
    for (int y = 60; y < 1280; y += 48) {
      // Lines fall at 60, 108 and so on down to 1260, the last step below 1280.
      body += "<rect x='0' y='" + std::to_string(y) + "' width='720' height='2' fill='#9bb4d6' fill-opacity='0.35'/>";
    }
    body += "<rect x='78' y='0' width='3' height='1280' fill='#e07a7a' fill-opacity='0.5'/>";
  } else {
    // Sun and hills.
    body += std::string("<circle cx='360' cy='1010' r='300' fill='") + p.accent + "' fill-opacity='0.45'/>";
    // T mirrors the previous control point: 180,960 reflected about 360,1060 gives 540,1160, so
    // the hill runs smoothly into a dip. V and H close the shape along the bottom edge. It comes
    // after the sun in order to cover its lower part.
    body += "<path d='M0 1080 Q180 960 360 1060 T720 1030 V1280 H0 Z' fill='#3b1650' fill-opacity='0.7'/>";
  }
  return Svg(720, 1280, body);
}

// Both directions share one bar of 600 by 12 with the sides swapped. The corner radius of 6 is
// half the thickness, which makes the ends fully round.
std::string GridLine(int t, bool horizontal) {
  const Palette& p = kThemes[static_cast<std::size_t>(t)];
  const int len = 600;
  const int thick = 12;
  const std::string bar = std::string("<rect x='0' y='0' width='") + std::to_string(horizontal ? len : thick) +
                          "' height='" + std::to_string(horizontal ? thick : len) + "' rx='6' fill='" + p.line + "'/>";
  return horizontal ? Svg(len, thick, bar) : Svg(thick, len, bar);
}

std::string Cross(int t) {
  const Palette& p = kThemes[static_cast<std::size_t>(t)];
  // The tag is left open on purpose: each use below adds its stroke colour and width and then
  // closes it, so one path can be drawn twice.
  const std::string strokes = "<path d='M24 24 L76 76 M76 24 L24 76' fill='none' stroke-linecap='round' ";
  if (t == 0) {
    // A wide faint stroke under a narrow solid one gives a glow. With round ends the wide stroke
    // reaches 11 units beyond 24 and 76, so it stays inside the 100-unit box.
    return Svg(100, 100,
               strokes + "stroke='" + p.cross + "' stroke-opacity='0.3' stroke-width='22'/>" + strokes + "stroke='" +
                   p.cross + "' stroke-width='11'/>");
  }
  if (t == 1) {
    // Slightly bent curves with uneven ends make the mark look drawn by hand.
    return Svg(100, 100,
               std::string("<path d='M22 26 Q50 48 78 76 M75 22 Q52 52 25 78' fill='none' stroke='") + p.cross +
                   "' stroke-width='9' stroke-linecap='round'/>");
  }
  // The white stroke is 22 wide and the coloured one 13, which leaves a rim of 4.5 units on each
  // side.
  return Svg(
      100, 100,
      strokes + "stroke='#ffffff' stroke-width='22'/>" + strokes + "stroke='" + p.cross + "' stroke-width='13'/>");
}

// Uses the same three styles as Cross, so both marks of a theme match: a glow, a pen stroke, or a
// rim in a contrasting colour.
std::string Naught(int t) {
  const Palette& p = kThemes[static_cast<std::size_t>(t)];
  if (t == 0) {
    return Svg(100, 100,
               std::string("<circle cx='50' cy='50' r='28' fill='none' stroke='") + p.naught +
                   "' stroke-opacity='0.3' stroke-width='22'/><circle cx='50' cy='50' r='28' fill='none' "
                   "stroke='" +
                   p.naught + "' stroke-width='11'/>");
  }
  if (t == 1) {
    // The path is not closed: it starts at 52,20 and stops at 56,24, like a ring drawn with a pen.
    return Svg(100, 100,
               std::string("<path d='M52 20 C80 20 82 52 76 64 C68 82 34 84 24 64 C16 44 30 22 56 24' "
                           "fill='none' stroke='") +
                   p.naught + "' stroke-width='9' stroke-linecap='round'/>");
  }
  // The ring's outer edge is 28 + 11 = 39 units from the centre, so it ends at 89 and fits the
  // box. The rim is dark here because this theme's naught is light.
  return Svg(100, 100,
             std::string("<circle cx='50' cy='50' r='28' fill='none' stroke='#2b1d59' stroke-width='22'/>"
                         "<circle cx='50' cy='50' r='28' fill='none' stroke='") +
                 p.naught + "' stroke-width='12'/>");
}

// A small picture of a theme for its button: background, a piece of grid and one mark of each kind.
std::string Thumbnail(int t) {
  const Palette& p = kThemes[static_cast<std::size_t>(t)];
  std::string body =
      std::string("<defs><linearGradient id='g' x1='0%' y1='0%' x2='0%' y2='100%'><stop offset='0' stop-color='") +
      p.bgTop + "'/><stop offset='1' stop-color='" + p.bgBottom +
      "'/></linearGradient></defs><rect width='180' height='280' rx='18' fill='url(#g)'/>";
  // The two bars cross at 90,140, the middle of the 180 by 280 picture. The cross sits in the
  // upper left quarter and the naught in the lower right.
  body += std::string("<rect x='86' y='60' width='8' height='160' rx='4' fill='") + p.line + "'/>";
  body += std::string("<rect x='10' y='136' width='160' height='8' rx='4' fill='") + p.line + "'/>";
  body += std::string("<path d='M26 76 L66 116 M66 76 L26 116' stroke='") + p.cross +
          "' stroke-width='10' stroke-linecap='round' fill='none'/>";
  body += std::string("<circle cx='134' cy='182' r='22' fill='none' stroke='") + p.naught + "' stroke-width='10'/>";
  return Svg(180, 280, body);
}

// The eyes lie at equal distances from the middle line x = 50: a dx of 15 puts them at 35 and 65.
std::string Eyes(int y, int dx, int r, const char* color = "#1b1b2f") {
  return "<circle cx='" + std::to_string(50 - dx) + "' cy='" + std::to_string(y) + "' r='" + std::to_string(r) +
         "' fill='" + color + "'/><circle cx='" + std::to_string(50 + dx) + "' cy='" + std::to_string(y) + "' r='" +
         std::to_string(r) + "' fill='" + color + "'/>";
}

// Each face is a coloured disc with its features on top. A new avatar needs both a colour in kBack
// and a case in the switch; a missing colour would be a null pointer in the string.
std::string Avatar(int n) {
  static constexpr std::array<const char*, kAvatarCount> kBack{"#ffd84d", "#9aa7b8", "#ff9f43", "#a0785a",
                                                               "#8e6bd8", "#5cc46b", "#b07a4f", "#40c9c0"};
  std::string body = std::string("<circle cx='50' cy='50' r='48' fill='") + kBack[static_cast<std::size_t>(n)] + "'/>";
  switch (n) {
    case 0:  // smiling face
      body += Eyes(40, 15, 6) +
              "<path d='M30 60 Q50 80 70 60' stroke='#1b1b2f' stroke-width='6' fill='none' "
              "stroke-linecap='round'/>";
      break;
    case 1:  // penguin
      body +=
          "<ellipse cx='50' cy='56' rx='30' ry='36' fill='#1f2a3a'/><ellipse cx='50' cy='62' rx='19' ry='26' "
          "fill='#f7f9fc'/><circle cx='41' cy='40' r='8' fill='#f7f9fc'/><circle cx='59' cy='40' r='8' "
          "fill='#f7f9fc'/>" +
          Eyes(41, 9, 4) + "<path d='M43 50 L57 50 L50 60 Z' fill='#ffa41b'/>";
      break;
    case 2:  // cat
      body +=
          "<path d='M22 40 L28 14 L44 30 Z M78 40 L72 14 L56 30 Z' fill='#ff9f43' stroke='#7a3e00' "
          "stroke-width='3'/><circle cx='50' cy='54' r='28' fill='#ffb76b'/>" +
          Eyes(48, 11, 5) + "<path d='M46 60 L54 60 L50 65 Z' fill='#ff5d8a'/>";
      break;
    case 3:  // owl
      // The eyes are drawn after the pale discs and share their centres: 50 - 14 = 36 and 50 + 14
      // = 64.
      body += "<circle cx='36' cy='44' r='15' fill='#fff7e6'/><circle cx='64' cy='44' r='15' fill='#fff7e6'/>" +
              Eyes(44, 14, 7) + "<path d='M44 58 L56 58 L50 70 Z' fill='#ffb000'/>";
      break;
    case 4:  // ghost
      // The arc of radius 22 spans 28 to 72, exactly its diameter, so the head is a half circle.
      // The points between y 72 and 80 form the ragged hem.
      body += "<path d='M28 80 V44 A22 22 0 0 1 72 44 V80 L64 72 L57 80 L50 72 L43 80 L36 72 Z' fill='#f4f1ff'/>" +
              Eyes(46, 9, 5) + "<ellipse cx='50' cy='60' rx='5' ry='6' fill='#1b1b2f'/>";
      break;
    case 5:  // frog
      // The bulges must come before the eyes, which sit on their centres at 34 and 66.
      body += "<circle cx='34' cy='32' r='12' fill='#7ee08a'/><circle cx='66' cy='32' r='12' fill='#7ee08a'/>" +
              Eyes(32, 16, 5) +
              "<path d='M26 58 Q50 76 74 58' stroke='#1d5e28' stroke-width='6' fill='none' "
              "stroke-linecap='round'/>";
      break;
    case 6:  // bear
      body +=
          "<circle cx='26' cy='26' r='12' fill='#7a4f2c'/><circle cx='74' cy='26' r='12' fill='#7a4f2c'/>"
          "<ellipse cx='50' cy='62' rx='16' ry='12' fill='#e8c9a0'/>" +
          Eyes(42, 14, 5) + "<ellipse cx='50' cy='56' rx='6' ry='4' fill='#1b1b2f'/>";
      break;
    default:  // alien
      // This face draws tall ellipses of its own instead of calling Eyes, which can make just
      // circles.
      body +=
          "<path d='M42 20 L34 6 M58 20 L66 6' stroke='#1b4d4a' stroke-width='4'/><circle cx='34' cy='6' r='4' "
          "fill='#ffe14d'/><circle cx='66' cy='6' r='4' fill='#ffe14d'/>"
          "<ellipse cx='36' cy='46' rx='10' ry='14' fill='#10201f'/><ellipse cx='64' cy='46' rx='10' ry='14' "
          "fill='#10201f'/><path d='M40 70 Q50 76 60 70' stroke='#10201f' stroke-width='4' fill='none'/>";
      break;
  }
  return Svg(100, 100, body);
}

// The CPU's own face, which no player can choose: a robot.
std::string CpuAvatar() {
  return Svg(100, 100,
             "<circle cx='50' cy='50' r='48' fill='#9aa7b8'/><rect x='24' y='28' width='52' height='46' rx='8' "
             "fill='#dfe6ee'/><rect x='47' y='12' width='6' height='16' fill='#dfe6ee'/><circle cx='50' cy='12' "
             "r='5' fill='#ff5d73'/>" +
                 Eyes(46, 12, 6, "#2d8cff") + "<rect x='36' y='60' width='28' height='5' rx='2' fill='#1b1b2f'/>");
}

// The winning line: a gold bar with round ends in a dark rim, which stands out on light backgrounds as on dark
// ones, in a soft glow.
std::string WinLine(char kind) {
  // Lays the same path down three times, widest first: glow 34, rim 26, gold 16. That leaves 5
  // units of rim and then 4 of glow showing on each side.
  const auto stroke = [](const std::string& path) {
    const std::string ends = "' stroke-linecap='round' fill='none'";
    return "<path d='" + path + "' stroke='#fff6c8' stroke-opacity='0.45' stroke-width='34" + ends + "/><path d='" +
           path + "' stroke='#5c3a00' stroke-width='26" + ends + "/><path d='" + path +
           "' stroke='#ffd34d' stroke-width='16" + ends + "/>";
  };
  // The glow's half width is 17, so the margin of 20 keeps the round ends from being cut off.
  if (kind == 'h') return Svg(640, 40, stroke("M20 20 H620"));
  if (kind == 'v') return Svg(40, 640, stroke("M20 20 V620"));
  // Any other kind gives the diagonal from top left to bottom right; the opposite diagonal has no
  // picture of its own here.
  return Svg(560, 560, stroke("M24 24 L536 536"));
}

// Accepts the prefix plus exactly one character, so the number is a single digit: "bg-2" gives 2,
// while "bg-12" and "bg-" fail on length. A character that is no digit gives a value below 0 or
// above 9, which the range test refuses for limits up to 10. Use n just when the result is true,
// since a refused value may still have been stored.
bool Numbered(std::string_view name, std::string_view prefix, int limit, int& n) {
  if (name.substr(0, prefix.size()) != prefix || name.size() != prefix.size() + 1) return false;
  n = name.back() - '0';
  return n >= 0 && n < limit;
}

}  // namespace

// The name is compared in full and with case, and an unknown one or a number out of range gives an
// empty string, which callers can test for.
std::string SpriteSvg(const std::string& name) {
  int n = 0;
  if (Numbered(name, "bg-", kThemeCount, n)) return Background(n);
  if (Numbered(name, "hline-", kThemeCount, n)) return GridLine(n, true);
  if (Numbered(name, "vline-", kThemeCount, n)) return GridLine(n, false);
  if (Numbered(name, "cross-", kThemeCount, n)) return Cross(n);
  if (Numbered(name, "naught-", kThemeCount, n)) return Naught(n);
  if (Numbered(name, "thumb-", kThemeCount, n)) return Thumbnail(n);
  if (Numbered(name, "avatar-", kAvatarCount, n)) return Avatar(n);
  if (name == kCpuAvatar) return CpuAvatar();
  if (name == "win-h") return WinLine('h');
  if (name == "win-v") return WinLine('v');
  if (name == "win-d") return WinLine('d');
  return {};
}

// An index outside the themes gives a default Color instead of reading past the table; the two
// functions below do the same.
Color ThemeLabelColor(int theme) {
  if (theme < 0 || theme >= kThemeCount) return Color{};
  return kThemes[static_cast<std::size_t>(theme)].label;
}

Color ThemeIndicatorColor(int theme) {
  if (theme < 0 || theme >= kThemeCount) return Color{};
  return kThemes[static_cast<std::size_t>(theme)].indicator;
}

Color ThemeChipColor(int theme) {
  if (theme < 0 || theme >= kThemeCount) return Color{};
  return kThemes[static_cast<std::size_t>(theme)].chip;
}

}  // namespace ttt::app
