// The bounded formatter: one pass over the format, writing straight into
// the caller's buffer and stopping as soon as it is full.
#include "os/kernel/format.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

const char kHexDigits[] = "0123456789ABCDEF";

// Widths and precisions beyond any buffer are cut here so that the padding
// sums stay in range; the output stops at the buffer's end anyway.
constexpr int kMaxField = 1 << 24;

// The write position and the last byte of the buffer, which is kept for
// the NUL: a character that would land there means the text does not fit.
struct Output {
    char* p;
    char* last;

    bool Put(char c) {
        if (p == last) return false;
        *p++ = c;
        return true;
    }
    bool Repeat(char c, int64_t count) {
        if (count <= 0) return true;
        const int64_t room = last - p;
        const int64_t n = count < room ? count : room;
        memset(p, c, size_t(n));
        p += n;
        return n == count;
    }
    bool Write(const char* text, size_t length) {
        const size_t room = size_t(last - p);
        const size_t n = length < room ? length : room;
        memcpy(p, text, n);
        p += n;
        return n == length;
    }
};

int ReadNumber(const char** f) {
    int value = 0;
    while (**f >= '0' && **f <= '9') {
        value = value * 10 + (**f - '0');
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
    const int64_t pad = int64_t(spec.width) - total - zeros;
    if (!spec.left) {
        if (pad > 0) {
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

// Writes the digits of value right-aligned into the end of digits; returns
// their number. The divisor is a constant in each branch, so that no
// division instruction runs per digit.
size_t ToDigits(unsigned long value, unsigned base, char* end) {
    char* p = end;
    switch (base) {
        case 10:
            do *--p = char('0' + value % 10); while ((value /= 10) != 0);
            break;
        case 16:
            do *--p = kHexDigits[value & 15]; while ((value >>= 4) != 0);
            break;
        case 8:
            do *--p = char('0' + (value & 7)); while ((value >>= 3) != 0);
            break;
        default:
            do *--p = char('0' + (value & 1)); while ((value >>= 1) != 0);
            break;
    }
    return size_t(end - p);
}

bool PutNumber(Output& out, const Spec& spec, unsigned long value, unsigned base, bool upper, bool negative) {
    char digits[sizeof(unsigned long) * CHAR_BIT];
    const size_t n = ToDigits(value, base, digits + sizeof digits);
    if (!upper)
        for (size_t k = sizeof digits - n; k < sizeof digits; ++k)
            if (digits[k] >= 'A') digits[k] = char(digits[k] | 0x20);
    int64_t zeros = spec.precision > int(n) ? int64_t(spec.precision) - int64_t(n) : 0;
    return PutField(out, spec, negative, zeros, digits + sizeof digits - n, n);
}

}  // namespace

int OsVsprintf(char* buffer, int size, const char* format, va_list args) {
    if (size <= 0 || !buffer) return -1;
    Output out{buffer, buffer + size - 1};
    va_list ap;
    va_copy(ap, args);
    bool fits = true;
    const char* f = format ? format : "";
    while (fits && *f) {
        if (*f != '%') {
            const char* run = f;
            while (*f && *f != '%') ++f;
            fits = out.Write(run, size_t(f - run));
            continue;
        }
        ++f;
        Spec spec{false, false, 0, -1};
        if (*f == '-') spec.left = true, ++f;
        if (*f == '0') spec.zero = true, ++f;
        if (*f == '*') {
            ++f;
            int w = va_arg(ap, int);
            if (w < 0) {
                // A negative width asks for left-justification.
                spec.left = true;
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
                size_t length = spec.precision >= 0 ? strnlen(s, size_t(spec.precision)) : strlen(s);
                fits = PutField(out, spec, false, 0, s, length);
                break;
            }
            default:
                fits = out.Put(conversion);
                break;
        }
    }
    va_end(ap);
    *out.p = '\0';
    return fits ? int(out.p - buffer) : -1;
}

int OsSprintf(char* buffer, int size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = OsVsprintf(buffer, size, format, args);
    va_end(args);
    return n;
}
