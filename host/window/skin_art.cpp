/*
 * Paints the device with FLTK drawing calls and reads the result back as RGB pixels. SkinPaint
 * makes the resting picture at Large size; SkinPaintRest adds the pressed picture and halves both.
 * Each capture goes through DrawSkin, which paints the body first and then the controls in the
 * order of the skin's table, so later ones cover earlier ones. The small shape helpers share
 * FLTK's current colour and set it themselves before drawing. SkinIcon is separate: it computes
 * its pixels directly and needs no display.
 */
#include "host/window/skin_art.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <algorithm>
#include <cstring>

namespace {

// Channels are plain ints because shading may take them below 0 or above 255; SetColour clamps
// them when the colour is used.
struct Colour {
    int r, g, b;
};

void SetColour(Colour c) { fl_color(uchar(std::clamp(c.r, 0, 255)), uchar(std::clamp(c.g, 0, 255)), uchar(std::clamp(c.b, 0, 255))); }
Colour Shade(Colour c, int d) { return {c.r + d, c.g + d, c.b + d}; }
// Gives a at num = 0 and b at num = den, which must not be zero. Channels going from 216 to 150 at
// 3/4 give 216 - 49 = 167, as the division truncates.
Colour Mix(Colour a, Colour b, int num, int den) {
    return {a.r + (b.r - a.r) * num / den, a.g + (b.g - a.g) * num / den, a.b + (b.b - a.b) * num / den};
}

void RoundRect(int x, int y, int w, int h, int r, Colour c) {
    SetColour(c);
    // The radius is cut to half the shorter side, so the corner circles cannot overlap; a radius
    // of zero or less leaves a plain rectangle.
    r = std::min({r, w / 2, h / 2});
    if (r <= 0) {
        fl_rectf(x, y, w, h);
        return;
    }
    // Two crossing bars fill everything but the corners, and four quarter pies fill those. FLTK
    // angles run counterclockwise from three o'clock, so 90 to 180 is the upper left.
    fl_rectf(x + r, y, w - 2 * r, h);
    fl_rectf(x, y + r, w, h - 2 * r);
    fl_pie(x, y, 2 * r, 2 * r, 90, 180);
    fl_pie(x + w - 2 * r, y, 2 * r, 2 * r, 0, 90);
    fl_pie(x, y + h - 2 * r, 2 * r, 2 * r, 180, 270);
    fl_pie(x + w - 2 * r, y + h - 2 * r, 2 * r, 2 * r, 270, 360);
}

// A shape with a lighter rim above and a darker one below, for depth.
void RaisedRoundRect(int x, int y, int w, int h, int r, Colour c) {
    // Painted from back to front: the dark shape sticks out on all sides, the light one shows a
    // single row at the top, and the face covers the rest.
    RoundRect(x - 1, y - 2, w + 2, h + 4, r + 1, Shade(c, -28));
    RoundRect(x, y - 1, w, h, r, Shade(c, 26));
    RoundRect(x, y, w, h, r, c);
}

void VerticalGradient(int x, int y, int w, int h, Colour top, Colour bottom) {
    for (int i = 0; i < h; ++i) {
        // Dividing by h - 1 makes the last row exactly the bottom colour; the max keeps a gradient
        // one row high from dividing by zero.
        SetColour(Mix(top, bottom, i, std::max(1, h - 1)));
        fl_xyline(x, y + i, x + w - 1);
    }
}

// Named keys return literals. Any other id is written into the caller's buffer, which needs two
// chars and must live as long as the label is used.
const char* KeyLabel(int id, char* letter) {
    switch (id) {
        case kControlBackspace: return "Bksp";
        case kControlEnter: return "Enter";
        case kControlEscape: return "Esc";
        case kControlSpace: return "Space";
        case kControlDelete: return "Del";
        case kControlBacklight: return "Pwr";
        case kControlAlt: return "Alt";
        case kControlRightShift:
        case kControlLeftShift: return "Shift";
        default:
            letter[0] = char(id);
            letter[1] = 0;
            return letter;
    }
}

const Colour kKeyFace{216, 218, 222};
const Colour kKeyFacePressed{150, 154, 162};
const Colour kModifierFace{176, 190, 206};
const Colour kLabel{34, 36, 40};

// Layers the key from back to front: shadow, darker lower face, lighter upper face, label, then
// the ALT character. A pressed key loses its shadow and moves down by drop, together with its
// texts.
void DrawKey(const WindowModel& model, const SkinControl& c, bool pressed) {
    const SkinRect r = c.rect;
    const bool letter = c.id >= 'A' && c.id <= 'Z';
    const bool modifier = c.id == kControlAlt || c.id == kControlLeftShift || c.id == kControlRightShift;
    Colour face = modifier ? kModifierFace : kKeyFace;
    if (c.id == kControlBacklight) face = {206, 120, 110};
    const int inset = 3, radius = std::min(r.w, r.h) / 4;
    // The shadow below a key at rest; pressed, the key sits lower.
    const int drop = pressed ? 1 : 0;
    if (!pressed) RoundRect(r.x + inset, r.y + inset + 3, r.w - 2 * inset, r.h - 2 * inset, radius, {16, 18, 22});
    Colour top = pressed ? Mix(face, kKeyFacePressed, 3, 4) : Shade(face, 18);
    Colour bottom = pressed ? Shade(kKeyFacePressed, -10) : Shade(face, -22);
    RoundRect(r.x + inset, r.y + inset + drop, r.w - 2 * inset, r.h - 2 * inset - 1, radius, bottom);
    // One pixel narrower on each side and three shorter than the face beneath, so a darker lip
    // stays visible along the bottom. On a key 45 high the two are 38 and 35 high.
    RoundRect(r.x + inset + 1, r.y + inset + drop, r.w - 2 * inset - 2, r.h - 2 * inset - 4, radius, top);
    char one[2];
    const char* label = KeyLabel(c.id, one);
    SetColour(kLabel);
    // A letter key 45 high gets size 18, while Enter at the same height is capped at 13. The loop
    // below then shrinks the font until the label fits the width, but not under 8.
    int size = letter ? std::max(10, r.h * 2 / 5) : std::max(9, std::min(r.h / 3, 13));
    fl_font(FL_HELVETICA_BOLD, size);
    while (size > 8 && fl_width(label) > r.w - 2 * inset - 6) fl_font(FL_HELVETICA_BOLD, --size);
    fl_draw(label, r.x + drop, r.y + inset + drop + (letter ? r.h / 6 : 0), r.w, r.h - 2 * inset - 4, FL_ALIGN_CENTER);
    if (letter && model.alt_labels) {
        // The ALT string is indexed by letter, A first, so it must hold a character for each of
        // the 26 letters.
        char alt[2] = {model.alt_labels[c.id - 'A'], 0};
        SetColour({40, 90, 170});
        fl_font(FL_HELVETICA_BOLD, std::max(8, r.h / 4));
        fl_draw(alt, r.x + inset + 4 + drop, r.y + inset + 2 + drop, r.w / 2, r.h / 3, FL_ALIGN_LEFT | FL_ALIGN_TOP);
    }
}

void DrawTrackwheel(SkinRect r, bool other_phase) {
    // A cylinder seen from the side: dark at its ends, light in the middle,
    // ridged; the other phase has the ridges half a ridge further on.
    RoundRect(r.x, r.y, r.w, r.h, 6, {20, 22, 26});
    const int x = r.x + 3, w = r.w - 6, y = r.y + 2, h = r.h - 4;
    for (int i = 0; i < h; ++i) {
        // For the handheld's wheel h is 68: row 0 gives 100, row 34 gives 0 and row 51 gives 50.
        // The height must be above 4, or h would be zero or negative.
        int d = std::abs(2 * i - h) * 100 / h;  // 0 in the middle, 100 at the ends
        Colour c = Mix({168, 172, 180}, {44, 46, 52}, d, 100);
        SetColour(c);
        fl_xyline(x, y + i, x + w - 1);
    }
    // Ridges start at row 0 or row 3 of each six, so swapping the two pictures makes the wheel
    // seem to turn.
    const int period = 6, phase = other_phase ? period / 2 : 0;
    for (int i = phase; i < h; i += period) {
        int d = std::abs(2 * i - h) * 100 / h;
        SetColour(Mix({70, 72, 80}, {24, 26, 30}, d, 100));
        fl_xyline(x, y + i, x + w - 1);
        fl_xyline(x, y + i + 1, x + w - 1);
    }
}

void DrawLed(SkinRect r, bool lit) {
    const int cx = r.x + r.w / 2, cy = r.y + r.h / 2 + 4, radius = 9;
    RoundRect(cx - radius - 4, cy - radius - 4, 2 * radius + 8, 2 * radius + 8, radius + 4, {24, 26, 30});
    // The lit LED is a bright disc over a wider halo, with a small highlight; unlit, the same disc
    // is dark and has no halo.
    if (lit) {
        SetColour({255, 120, 100});
        fl_pie(cx - radius - 2, cy - radius - 2, 2 * radius + 4, 2 * radius + 4, 0, 360);
        SetColour({250, 36, 30});
        fl_pie(cx - radius, cy - radius, 2 * radius, 2 * radius, 0, 360);
        SetColour({255, 210, 200});
        fl_pie(cx - 4, cy - 5, 6, 5, 0, 360);
    } else {
        SetColour({92, 22, 22});
        fl_pie(cx - radius, cy - radius, 2 * radius, 2 * radius, 0, 360);
        SetColour({130, 50, 50});
        fl_pie(cx - 4, cy - 5, 6, 5, 0, 360);
    }
}

void DrawLcdGlass(SkinRect r) {
    // The LCD as it looks switched off: glass over a blank panel.
    RoundRect(r.x - 12, r.y - 12, r.w + 24, r.h + 24, 10, {18, 20, 24});
    VerticalGradient(r.x, r.y, r.w, r.h, {166, 174, 152}, {132, 142, 122});
    // A faint reflection across the top right corner.
    SetColour({176, 184, 162});
    const int band = std::min(r.w, r.h) / 3;
    // Each row starts one pixel further right, which forms a triangle. The band is a third of the
    // shorter side: 106 pixels on the handheld's 320 x 320 LCD.
    for (int i = 0; i < band; ++i) fl_xyline(r.x + r.w - band + i, r.y + i, r.x + r.w - 1);
}

const Colour kBody{50, 56, 68};
const Colour kDeck{38, 43, 53};

// The coordinates below are fixed for the 502 x 736 handheld skin and do not follow the layout's
// size. A change to the control table needs matching changes here.
void DrawHandheldBody(const WindowModel& model) {
    const SkinLayout& s = *model.skin;
    SetColour({0, 0, 0});
    fl_rectf(0, 0, s.width, s.height);
    // Side grip for the trackwheel and Escape, then the body over it.
    RaisedRoundRect(430, 104, 68, 206, 24, Shade(kBody, -6));
    RaisedRoundRect(10, 10, 462, 718, 56, kBody);
    VerticalGradient(40, 14, 402, 20, Shade(kBody, 14), kBody);
    RoundRect(30, 50, 422, 380, 26, Shade(kBody, -12));
    RoundRect(26, 436, 430, 252, 34, kDeck);
    SetColour({210, 214, 224});
    fl_font(FL_HELVETICA_BOLD, 18);
    fl_draw("ORO", 30, 408, 422, 24, FL_ALIGN_CENTER);
    SetColour({130, 138, 152});
    fl_font(FL_HELVETICA, 11);
    fl_draw("two-way wireless handheld", 30, 696, 422, 18, FL_ALIGN_CENTER);
}

void DrawPagerBody(const WindowModel& model) {
    const SkinLayout& s = *model.skin;
    SetColour({0, 0, 0});
    fl_rectf(0, 0, s.width, s.height);
    RaisedRoundRect(6, 8, 551, 390, 44, kBody);
    VerticalGradient(40, 12, 480, 16, Shade(kBody, 14), kBody);
    RoundRect(20, 190, 524, 200, 30, kDeck);
    RoundRect(494, 36, 60, 174, 18, Shade(kBody, -12));
    SetColour({210, 214, 224});
    fl_font(FL_HELVETICA_BOLD, 14);
    fl_draw("ORO", 360, 14, 110, 20, FL_ALIGN_RIGHT);
}

// The has_led flag alone picks the body, so it must agree with the model's skin. One pressed flag
// drives all controls at once: keys down, LED lit and wheel in its other phase.
void DrawSkin(const WindowModel& model, bool pressed) {
    if (model.has_led) DrawHandheldBody(model);
    else DrawPagerBody(model);
    const SkinLayout& s = *model.skin;
    for (int i = 0; i < s.count; ++i) {
        const SkinControl& c = s.controls[i];
        switch (c.id) {
            case kControlLcd: DrawLcdGlass(c.rect); break;
            // This row spans the whole skin, and the body is already painted there.
            case kControlSkin: break;
            case kControlTrackwheel: DrawTrackwheel(c.rect, pressed); break;
            case kControlLed: DrawLed(c.rect, pressed); break;
            // Ids not named above are drawn as keys, so a new control that is no key needs its own
            // case.
            default: DrawKey(model, c, pressed); break;
        }
    }
}

bool Capture(const WindowModel& model, bool pressed, SkinImage* out) {
    const int w = model.skin->width, h = model.skin->height;
    Fl_Offscreen off = fl_create_offscreen(w, h);
    if (!off) return false;
    // Drawing and reading back must both happen between begin and end, while the off-screen image
    // is the current target.
    fl_begin_offscreen(off);
    DrawSkin(model, pressed);
    out->width = w;
    out->height = h;
    out->rgb.assign(size_t(w) * size_t(h) * 3, 0);
    bool ok = fl_read_image(out->rgb.data(), 0, 0, w, h) != nullptr;
    fl_end_offscreen();
    fl_delete_offscreen(off);
    return ok;
}

// Actual size: each pixel the average of a 2 x 2 block.
void Halve(const SkinImage& large, SkinImage* out) {
    // An odd last column or row is dropped: the pager's 563 x 405 becomes 281 x 202, so the reads
    // at 2 * x + 1 stay inside the large image.
    out->width = large.width / 2;
    out->height = large.height / 2;
    out->rgb.assign(size_t(out->width) * size_t(out->height) * 3, 0);
    for (int y = 0; y < out->height; ++y) {
        for (int x = 0; x < out->width; ++x) {
            uint8_t* p = &out->rgb[(size_t(y) * size_t(out->width) + size_t(x)) * 3];
            for (int c = 0; c < 3; ++c) {
                int sum = large.At(2 * x, 2 * y)[c] + large.At(2 * x + 1, 2 * y)[c] + large.At(2 * x, 2 * y + 1)[c] +
                          large.At(2 * x + 1, 2 * y + 1)[c];
                // Adding 2 rounds to the nearest value: a sum of 10 gives 3, where plain division
                // would give 2.
                p[c] = uint8_t((sum + 2) / 4);
            }
        }
    }
}

}  // namespace

bool SkinPaint(const WindowModel& model, SkinArt* art) {
    // Drawing into an off-screen image needs a graphics context even before
    // the first window is shown.
    if (!fl_gc) fl_gc = XCreateGC(fl_display, RootWindow(fl_display, fl_screen), 0, nullptr);
    return Capture(model, false, &art->normal[0]);
}

bool SkinPaintRest(const WindowModel& model, SkinArt* art) {
    if (SkinArtComplete(*art)) return true;
    // The resting picture is painted here only if SkinPaint has not filled it yet; halving needs
    // both large pictures in place.
    if (art->normal[0].rgb.empty() && !SkinPaint(model, art)) return false;
    if (!Capture(model, true, &art->pressed[0])) return false;
    Halve(art->normal[0], &art->normal[1]);
    Halve(art->pressed[0], &art->pressed[1]);
    return true;
}

// The halved pressed picture is the last one SkinPaintRest makes, so its presence stands for the
// whole set.
bool SkinArtComplete(const SkinArt& art) { return !art.pressed[1].rgb.empty(); }

std::vector<uint8_t> SkinIcon(int size) {
    // A small handheld: dark body, light LCD, rows of keys, the red LED.
    std::vector<uint8_t> rgba(size_t(size) * size_t(size) * 4, 0);
    const double s = size;
    // Clamping the point to the rectangle shrunk by the radius gives the nearest corner centre,
    // and the distance to it decides. The radius may be at most half the shorter side, as
    // std::clamp needs its low bound not above its high one.
    auto inside = [](double x, double y, double l, double t, double r, double b, double radius) {
        if (x < l || x > r || y < t || y > b) return false;
        double cx = std::clamp(x, l + radius, r - radius), cy = std::clamp(y, t + radius, b - radius);
        return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
    };
    for (int py = 0; py < size; ++py) {
        for (int px = 0; px < size; ++px) {
            // Pixels are tested at their centres, which keeps the shape even on both sides.
            const double x = px + 0.5, y = py + 0.5;
            uint8_t* p = &rgba[(size_t(py) * size_t(size) + size_t(px)) * 4];
            Colour c;
            // Skipped pixels keep the zero alpha from the initial fill and stay transparent.
            if (!inside(x, y, 0.14 * s, 0.04 * s, 0.86 * s, 0.96 * s, 0.16 * s)) continue;
            c = kBody;
            if (inside(x, y, 0.25 * s, 0.14 * s, 0.75 * s, 0.52 * s, 0.02 * s)) c = {196, 204, 184};
            const double kx = (x - 0.22 * s) / (0.56 * s), ky = (y - 0.6 * s) / (0.28 * s);
            // The key area is split into 5 columns and 3 rows, and only the first half of each
            // cell is painted. With kx = 0.25, int(2.5) is 2, a key; with 0.35, int(3.5) is 3, a
            // gap.
            if (kx >= 0 && kx < 1 && ky >= 0 && ky < 1 && int(kx * 5 * 2) % 2 == 0 && int(ky * 3 * 2) % 2 == 0)
                c = kKeyFace;
            // 0.0036 is 0.06 squared, so the LED's radius is 6 percent of the size, about 1.9
            // pixels at 32.
            if ((x - 0.72 * s) * (x - 0.72 * s) + (y - 0.09 * s) * (y - 0.09 * s) <= 0.0036 * s * s) c = {240, 40, 34};
            p[0] = uint8_t(c.r);
            p[1] = uint8_t(c.g);
            p[2] = uint8_t(c.b);
            p[3] = 255;
        }
    }
    return rgba;
}
