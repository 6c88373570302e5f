// The bounded formatter: one pass over the format, writing straight into
// the caller's buffer and stopping as soon as it is full.
#include "kernel/format.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// Turns a printf-style format and its arguments into text in a buffer of fixed size. The main loop
// copies plain characters and parses each % conversion into a Spec; numbers become digits first,
// then numbers, characters and strings share one padding routine that writes through an Output. A
// write that uses up the buffer returns false, and that false passes back through the helpers and
// ends the loop. Callers get the length without the NUL, or -1 when the text did not fit, with the
// cut text still terminated.
const char kHexDigits[] = "0123456789ABCDEF";

// Widths and precisions beyond any buffer are cut here so that the padding
// sums stay in range; the output stops at the buffer's end anyway.
constexpr int kMaxField = 1 << 24;

struct Output {
    char* buffer;
    int size;
    int i;

    // Writes c; false once the buffer is full (no room left for the NUL).
    bool Put(char c) {
        // Needs i < size on entry, which holds because nothing is put after a false. With size 4,
        // three characters return true; a fourth lands in the last byte and returns false, so size
        // - 1 characters fit.
        buffer[i++] = c;
        return i < size;
    }
    bool Repeat(char c, int64_t count) {
        // A zero or negative count writes nothing and succeeds; PutField relies on this when the
        // text is wider than the field.
        for (; count > 0; --count)
            if (!Put(c)) return false;
        return true;
    }
    bool Write(const char* text, size_t length) {
        for (size_t k = 0; k < length; ++k)
            if (!Put(text[k])) return false;
        return true;
    }
};

int ReadNumber(const char** f) {
    int value = 0;
    while (**f >= '0' && **f <= '9') {
        value = value * 10 + (**f - '0');
        // Cutting after each digit keeps the next value * 10 + 9 within an int, while the
        // remaining digits are still consumed.
        if (value > kMaxField) value = kMaxField;
        ++*f;
    }
    return value;
}

struct Spec {
    bool left;
    bool zero;
    int width;
    int precision;  // -1 none
};

// Writes the field body (sign, precision zeros and text) padded to the width.
bool PutField(Output& out, const Spec& spec, bool negative, int64_t zeros, const char* text, size_t length) {
    const int64_t total = int64_t(length) + (negative ? 1 : 0);
    // For "%8.3d" and -42, total is 3 and zeros is 1, so pad is 4 and the field reads "    -042".
    const int64_t pad = int64_t(spec.width) - total - zeros;
    if (!spec.left) {
        if (pad > 0) {
            // The sign has to precede padding zeros: "%06d" with -42 gives "-00042". Clearing
            // negative stops a second sign below.
            if (spec.zero && negative) {
                if (!out.Put('-')) return false;
                negative = false;
            }
            if (!out.Repeat(spec.zero ? '0' : ' ', pad)) return false;
        }
        if (negative && !out.Put('-')) return false;
        return out.Repeat('0', zeros) && out.Write(text, length);
    }
    if (negative && !out.Put('-')) return false;
    return out.Repeat('0', zeros) && out.Write(text, length) && out.Repeat(' ', pad);
}

bool PutNumber(Output& out, const Spec& spec, unsigned long value, unsigned base, bool upper, bool negative) {
    // Base 2 needs the most digits, one per bit, so this size holds any value. Digits are filled
    // in from the end.
    char digits[sizeof(unsigned long) * CHAR_BIT];
    size_t n = 0;
    // The body runs once even for 0, which therefore prints as "0".
    do {
        char d = kHexDigits[value % base];
        digits[sizeof digits - ++n] = (!upper && d >= 'A') ? char(d | 0x20) : d;
        value /= base;
    } while (value != 0);
    int64_t zeros = spec.precision > int(n) ? int64_t(spec.precision) - int64_t(n) : 0;
    return PutField(out, spec, negative, zeros, digits + sizeof digits - n, n);
}

}  // namespace

int OsVsprintf(char* buffer, int size, const char* format, va_list args) {
    if (size <= 0 || !buffer) return -1;
    Output out{buffer, size, 0};
    va_list ap;
    va_copy(ap, args);
    bool fits = true;
    const char* f = format ? format : "";
    while (fits && *f) {
        char c = *f++;
        if (c != '%') {
            fits = out.Put(c);
            continue;
        }
        Spec spec{false, false, 0, -1};
        if (*f == '-') spec.left = true, ++f;
        if (*f == '0') spec.zero = true, ++f;
        if (*f == '*') {
            ++f;
            int w = va_arg(ap, int);
            if (w < 0) {
                // A negative width asks for left-justification.
                spec.left = true;
                // Negating INT_MIN would overflow, so it goes straight to the cap.
                w = w == INT_MIN ? kMaxField : -w;
            }
            spec.width = w > kMaxField ? kMaxField : w;
        } else {
            spec.width = ReadNumber(&f);
        }
        if (*f == '.') {
            ++f;
            if (*f == '*') {
                ++f;
                int p = va_arg(ap, int);
                spec.precision = p < 0 ? -1 : (p > kMaxField ? kMaxField : p);
            } else {
                spec.precision = ReadNumber(&f);
            }
        }
        bool is_long = false;
        if (*f == 'l') is_long = true, ++f;
        const char conversion = *f;
        if (conversion == '\0') break;  // a format that ends inside a conversion
        ++f;
        switch (conversion) {
            case 'd':
            case 'i': {
                long v = is_long ? va_arg(ap, long) : long(va_arg(ap, int));
                // Subtracting as unsigned also gives the right magnitude for LONG_MIN, where -v
                // would overflow.
                unsigned long magnitude = v < 0 ? 0ul - (unsigned long)v : (unsigned long)v;
                fits = PutNumber(out, spec, magnitude, 10, true, v < 0);
                break;
            }
            case 'u':
            case 'x':
            case 'X':
            case 'o':
            case 'b': {
                unsigned long v = is_long ? va_arg(ap, unsigned long) : (unsigned long)va_arg(ap, unsigned);
                unsigned base = conversion == 'u' ? 10 : conversion == 'o' ? 8 : conversion == 'b' ? 2 : 16;
                fits = PutNumber(out, spec, v, base, conversion != 'x', false);
                break;
            }
            case 'c': {
                char ch = char(va_arg(ap, int) & 0xFF);
                fits = PutField(out, spec, false, 0, &ch, 1);
                break;
            }
            case 's': {
                const char* s = va_arg(ap, const char*);
                if (!s) s = "(null)";
                // With a precision, at most that many bytes are read, so the text need not be
                // terminated within them.
                size_t length = spec.precision >= 0 ? strnlen(s, size_t(spec.precision)) : strlen(s);
                fits = PutField(out, spec, false, 0, s, length);
                break;
            }
            default:
                // "%%" prints its percent sign here; an unknown letter prints itself and takes no
                // value argument.
                fits = out.Put(conversion);
                break;
        }
    }
    va_end(ap);
    if (!fits) {
        buffer[size - 1] = '\0';
        return -1;
    }
    // While fits is true, i is below size, so the NUL has room.
    buffer[out.i] = '\0';
    return out.i;
}

int OsSprintf(char* buffer, int size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = OsVsprintf(buffer, size, format, args);
    va_end(args);
    return n;
}
