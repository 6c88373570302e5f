// make_french_tables: turns the French texts (french.txt, UTF-8) into the
// Latin-1 tables of the locale module, as C++ source. A text without a
// Latin-1 form, a malformed line or a table outside its size limits stops
// the build with the file name, the line and what is wrong.
//
// Usage: make_french_tables french.txt french_tables.cpp
//
// The data file, line by line (blank lines and lines starting with '#' are
// skipped; a line may end with a '#' comment):
//   locale "NAME"              a locale, in registration order
//   no list table              the locale has none (else it has one)
//   "text"                     the next string-table entry (\" \\ \n \t)
//   none                       a NULL entry: no text for this id
//   list N                     list N of the list table starts at the next entry
//   end                        a NULL entry that ends a list run
//   expansions                 the next entry points to the locale's pairs
//   pair "typed" "replacement" a text-expansion pair
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Parse reads the whole data file into Locale records, and Generate turns these into source text.
// Parse moves one cursor through each line with SkipBlanks, Word, Quoted and ExpectEnd; Quoted
// converts to Latin-1 at once, so every stored text is already in output bytes. Generate checks
// nothing itself and relies on what Parse has refused. Errors leave through Fail, which takes the
// position from g_file and g_line and throws to main, so both must be right before a check runs.
// main touches the disk only once the complete source is in memory.
constexpr size_t kMinStrings = 2, kMaxStrings = 560;
// The highest usable list number is therefore 30; "list 31" is refused.
constexpr size_t kMaxLists = 31;  // list table entries, entry 0 included

// The lines "none" and "end" both become kNull, so the generated table holds the same nullptr for
// a missing text and for the end of a list.
enum class EntryKind { kText, kNull, kExpansions };
// Only kText entries carry a text; for the other kinds it stays empty and Generate does not read
// it.
struct Entry {
    EntryKind kind;
    std::string text;  // Latin-1
};
struct Locale {
    std::string name;
    int line = 0;
    bool has_lists = true;
    // Since entry 0 is left out, entries[k] is string-table index k + 1, and the table has
    // entries.size() + 1 entries.
    std::vector<Entry> entries;                 // entry 0 (the empty text) not included
    // The ids strictly increase, so back() holds the highest one, from which Generate sizes the
    // list table.
    std::vector<std::pair<int, size_t>> lists;  // list id, string-table index
    std::vector<std::pair<std::string, std::string>> pairs;
    // 0 means that no expansions line was seen; real lines count from 1.
    int expansions_line = 0;
    size_t expansions_entry = 0;
};

struct Failure {
    std::string text;
};

std::string g_file;
// Counted up from 1 while Parse reads, then set back to each locale's own line for the closing
// checks.
int g_line = 0;

// [[noreturn]] matters to the callers: in ToLatin1, cp and n have no value on the branch that ends
// here.
[[noreturn]] void Fail(const std::string& what) { throw Failure{g_file + ":" + std::to_string(g_line) + ": " + what}; }

std::string Hex(uint32_t cp) {
    char b[16];
    snprintf(b, sizeof b, "U+%04X", unsigned(cp));
    return b;
}

// UTF-8 to Latin-1, strictly: malformed sequences and characters above
// U+00FF are errors.
std::string ToLatin1(const std::string& utf8) {
    const std::string& shown = utf8;  // the message quotes the text as written
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        uint32_t cp;
        size_t n;
        // The lead byte gives the length n and the first bits of the character. A stray
        // continuation byte (0x80 to 0xBF) or a byte from 0xF8 up matches no branch and fails.
        if (c < 0x80) cp = c, n = 1;
        else if ((c & 0xE0) == 0xC0) cp = c & 0x1F, n = 2;
        else if ((c & 0xF0) == 0xE0) cp = c & 0x0F, n = 3;
        else if ((c & 0xF8) == 0xF0) cp = c & 0x07, n = 4;
        else Fail("\"" + shown + "\" is not valid UTF-8");
        // Must come before the loop below, which reads n - 1 further bytes.
        if (i + n > utf8.size()) Fail("\"" + shown + "\" is not valid UTF-8");
        for (size_t k = 1; k < n; ++k) {
            unsigned char t = static_cast<unsigned char>(utf8[i + k]);
            if ((t & 0xC0) != 0x80) Fail("\"" + shown + "\" is not valid UTF-8");
            // Each continuation byte adds six bits: for é, C3 A9, 0x03 becomes 0x03 << 6 | 0x29 =
            // 0xE9.
            cp = cp << 6 | (t & 0x3F);
        }
        // The least character that needs n bytes, indexed by n. It refuses overlong forms: C0 AF
        // decodes to 0x2F, which is below 0x80.
        static const uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kLeast[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            Fail("\"" + shown + "\" is not valid UTF-8");
        // This also stops some French letters: œ is U+0153, so the data has to spell it "oe".
        if (cp > 0xFF)
            Fail("\"" + shown + "\" has no Latin-1 form: " + Hex(cp) + " '" + utf8.substr(i, n) +
                 "' is not in Latin-1");
        // A zero would end a C string early and break the zero-separated pairs. Newline and tab
        // pass, and so does U+00A0, the no-break space.
        if (cp == 0 || (cp < 0x20 && cp != '\n' && cp != '\t') || (cp >= 0x7F && cp < 0xA0))
            Fail("\"" + shown + "\" holds the control character " + Hex(cp));
        out += char(cp);
        i += n;
    }
    return out;
}

// Reads one quoted text at s[*at]; leaves *at after the closing quote.
std::string Quoted(const std::string& s, size_t* at) {
    if (*at >= s.size() || s[*at] != '"') Fail("a quoted text is expected");
    std::string raw;
    size_t i = *at + 1;
    for (;; ++i) {
        if (i >= s.size()) Fail("the text has no closing quote");
        char c = s[i];
        if (c == '"') break;
        // The escaped character is consumed here and continue skips the rest of the loop, so an
        // escaped quote is not taken for the closing one.
        if (c == '\\') {
            if (++i >= s.size()) Fail("the text has no closing quote");
            switch (s[i]) {
                case '"':
                    raw += '"';
                    break;
                case '\\':
                    raw += '\\';
                    break;
                case 'n':
                    raw += '\n';
                    break;
                case 't':
                    raw += '\t';
                    break;
                default:
                    Fail(std::string("unknown escape \\") + s[i]);
            }
            continue;
        }
        raw += c;
    }
    *at = i + 1;
    // Looking for quotes and escapes before decoding works because every byte of a multi-byte
    // UTF-8 character is 0x80 or above.
    return ToLatin1(raw);
}

void SkipBlanks(const std::string& s, size_t* at) {
    while (*at < s.size() && (s[*at] == ' ' || s[*at] == '\t')) ++*at;
}

// Takes the position by value, so the caller's cursor does not move. Only blanks and a '#' comment
// may follow an item; a stray word is an error instead of being ignored.
void ExpectEnd(const std::string& s, size_t at) {
    SkipBlanks(s, &at);
    if (at < s.size() && s[at] != '#') Fail("unexpected \"" + s.substr(at) + "\" after the line's item");
}

// The word at *at; leaves *at after it.
std::string Word(const std::string& s, size_t* at) {
    // A quote does not end a word, so pair"a" without a blank is read as one unknown word. The
    // result is empty at the end of the line or at a '#'.
    size_t start = *at;
    while (*at < s.size() && s[*at] != ' ' && s[*at] != '\t' && s[*at] != '#') ++*at;
    return s.substr(start, *at - start);
}

// Each line is handled by its first character or word and changes the last locale. Checks that
// need a complete locale wait until the file has been read.
std::vector<Locale> Parse(std::istream& in) {
    std::vector<Locale> locales;
    std::string line;
    // The reference points into the vector, so it is fetched anew for each line: the next locale
    // line may move the elements.
    auto current = [&]() -> Locale& {
        if (locales.empty()) Fail("texts must follow a locale line");
        return locales.back();
    };
    // The index the next entry will get: 1 right after the locale line, because entry 0 is
    // implied.
    auto entry_count = [&]() { return current().entries.size() + 1; };
    while (std::getline(in, line)) {
        ++g_line;
        // main opens the file in binary mode, so lines ending in CR LF still carry the CR here.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t at = 0;
        SkipBlanks(line, &at);
        if (at == line.size() || line[at] == '#') continue;
        if (line[at] == '"') {
            std::string text = Quoted(line, &at);
            ExpectEnd(line, at);
            current().entries.push_back({EntryKind::kText, text});
            continue;
        }
        std::string word = Word(line, &at);
        SkipBlanks(line, &at);
        if (word == "locale") {
            std::string name = Quoted(line, &at);
            ExpectEnd(line, at);
            if (name.empty()) Fail("a locale needs a name");
            for (const Locale& l : locales)
                if (l.name == name) Fail("locale \"" + name + "\" is defined twice");
            locales.push_back({});
            locales.back().name = name;
            locales.back().line = g_line;
        } else if (word == "no") {
            // "list table" is 10 characters long. A shorter rest of the line compares unequal, and
            // at is never beyond the end.
            if (line.compare(at, 10, "list table") != 0) Fail("\"no list table\" is expected");
            ExpectEnd(line, at + 10);
            if (!current().lists.empty() || !current().entries.empty())
                Fail("\"no list table\" comes right after the locale line");
            current().has_lists = false;
        } else if (word == "none" || word == "end") {
            ExpectEnd(line, at);
            current().entries.push_back({EntryKind::kNull, {}});
        } else if (word == "list") {
            std::string number = Word(line, &at);
            ExpectEnd(line, at);
            char* stop = nullptr;
            long id = strtol(number.c_str(), &stop, 10);
            // For "3a" stop points at the 'a'. An empty number needs its own test, since stop
            // would then point at the closing zero.
            if (number.empty() || *stop != 0) Fail("\"list\" needs a list number");
            Locale& l = current();
            if (!l.has_lists) Fail("locale \"" + l.name + "\" has no list table");
            // A number too large for long comes back from strtol as LONG_MAX and is refused here
            // too.
            if (id < 1 || size_t(id) >= kMaxLists)
                Fail("list " + number + " is out of range: a list table holds at most " + std::to_string(kMaxLists) +
                     " entries, entry 0 being empty");
            // This also rules out a list defined twice.
            if (!l.lists.empty() && id <= l.lists.back().first) Fail("list numbers must increase");
            // Two list lines without an entry between them would share one start index. The last
            // list has no successor and is checked after the loop.
            if (!l.lists.empty() && l.lists.back().second == entry_count())
                Fail("list " + std::to_string(l.lists.back().first) + " has no entries");
            l.lists.push_back({int(id), entry_count()});
        } else if (word == "expansions") {
            ExpectEnd(line, at);
            Locale& l = current();
            if (l.expansions_line) Fail("locale \"" + l.name + "\" has its expansions already");
            l.expansions_line = g_line;
            l.expansions_entry = entry_count();
            l.entries.push_back({EntryKind::kExpansions, {}});
        } else if (word == "pair") {
            std::string typed = Quoted(line, &at);
            SkipBlanks(line, &at);
            std::string replacement = Quoted(line, &at);
            ExpectEnd(line, at);
            if (typed.empty() || replacement.empty()) Fail("an empty text would end the expansion list");
            current().pairs.push_back({typed, replacement});
        } else {
            Fail("unknown line \"" + line.substr(line.find_first_not_of(" \t")) + "\"");
        }
    }
    for (const Locale& l : locales) {
        // Makes the messages below point to the locale line instead of the end of the file.
        g_line = l.line;
        // Entry 0 counts, so the limits allow 1 to 559 entry lines per locale.
        size_t n = l.entries.size() + 1;
        if (n < kMinStrings || n > kMaxStrings)
            Fail("locale \"" + l.name + "\" has " + std::to_string(n) + " string-table entries; a table holds " +
                 std::to_string(kMinStrings) + " to " + std::to_string(kMaxStrings));
        if (!l.lists.empty() && l.lists.back().second == n)
            Fail("list " + std::to_string(l.lists.back().first) + " of locale \"" + l.name + "\" has no entries");
        // The pairs array is written only when there are pairs, so an expansions entry without
        // them would name an array that does not exist.
        if (l.expansions_line && l.pairs.empty()) Fail("locale \"" + l.name + "\" has expansions but no pairs");
        if (!l.expansions_line && !l.pairs.empty()) Fail("locale \"" + l.name + "\" has pairs but no expansions entry");
    }
    if (locales.empty()) Fail("the file defines no locale");
    return locales;
}

// A C++ string literal of Latin-1 bytes.
std::string Literal(const std::string& bytes) {
    std::string out = "\"";
    // The unsigned type keeps bytes from 0x80 up positive for the comparisons and for %o: é, 0xE9,
    // becomes \351.
    for (unsigned char c : bytes) {
        if (c == '"' || c == '\\') out += '\\', out += char(c);
        else if (c >= 0x20 && c < 0x7F) out += char(c);
        else {
            char b[8];
            snprintf(b, sizeof b, "\\%03o", c);  // three digits: never takes the next character
            out += b;
        }
    }
    return out + "\"";
}

// Each locale's arrays come in the order pairs, strings, lists, because each may refer to the one
// before it. The locale's position i makes their names unique and ties them to its row in
// kFrenchLocales.
std::string Generate(const std::vector<Locale>& locales, const std::string& source_name) {
    std::ostringstream o;
    o << "// Generated from " << source_name << " by make_french_tables; edit that file instead.\n"
      << "#include \"os/locale/french/french_tables.h\"\n\nnamespace {\n";
    for (size_t i = 0; i < locales.size(); ++i) {
        const Locale& l = locales[i];
        o << "\n// " << l.name << "\n";
        if (!l.pairs.empty()) {
            o << "// Text-expansion pairs, the text as typed and then its replacement; the\n"
              << "// literal's own closing zero is the empty text that ends the list.\n"
              << "const char kExpansions" << i << "[] =\n";
            // The pair "a" "b" becomes the bytes a 0 b 0. The compiler joins the literals on
            // successive lines into one array.
            for (const auto& p : l.pairs) o << "    " << Literal(p.first + '\0' + p.second + '\0') << "\n";
            o << "    ;\n";
        }
        o << "const char* const kStrings" << i << "[] = {\n    \"\",\n";
        for (const Entry& e : l.entries) {
            if (e.kind == EntryKind::kNull) o << "    nullptr,\n";
            else if (e.kind == EntryKind::kExpansions) o << "    kExpansions" << i << ",\n";
            else o << "    " << Literal(e.text) << ",\n";
        }
        o << "};\n";
        if (l.has_lists) {
            // Lists 1 and 4 give five slots, of which 0, 2 and 3 stay nullptr. A locale without
            // any list line still gets slot 0.
            int count = l.lists.empty() ? 1 : l.lists.back().first + 1;
            std::vector<std::string> slots(size_t(count), "nullptr");
            for (const auto& [id, index] : l.lists)
                slots[size_t(id)] = "&kStrings" + std::to_string(i) + "[" + std::to_string(index) + "]";
            o << "const char* const* const kLists" << i << "[] = {";
            for (const std::string& s : slots) o << "\n    " << s << ",";
            o << "\n};\n";
        }
    }
    // A const object at namespace scope is local to its file unless it is declared extern.
    o << "\n}  // namespace\n\nextern const FrenchLocaleTexts kFrenchLocales[kFrenchLocaleCount] = {\n";
    for (size_t i = 0; i < locales.size(); ++i) {
        const Locale& l = locales[i];
        // Must follow the same rule as the slot count above, or the row would state a wrong table
        // size.
        int lists = !l.has_lists ? 0 : l.lists.empty() ? 1 : l.lists.back().first + 1;
        o << "    {" << Literal(l.name) << ", kStrings" << i << ", " << l.entries.size() + 1 << ", "
          << (l.has_lists ? "kLists" + std::to_string(i) : std::string("nullptr")) << ", " << lists << ", "
          << l.expansions_entry << "},\n";
    }
    // Without this check, an array with too few rows would compile, its last rows filled with
    // zeros.
    o << "};\nstatic_assert(kFrenchLocaleCount == " << locales.size() << ", \"" << source_name
      << " must hold every locale the module registers, and no other\");\n";
    return o.str();
}

// Keeps the directory out of the generated source, which thus does not depend on where the build
// runs.
std::string BaseName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: make_french_tables TEXTS OUTPUT.cpp\n");
        return 2;
    }
    // Set before Parse runs, because Fail puts it in front of every message.
    g_file = argv[1];
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        fprintf(stderr, "make_french_tables: cannot read %s\n", argv[1]);
        return 1;
    }
    std::string code;
    try {
        code = Generate(Parse(in), BaseName(argv[1]));
    } catch (const Failure& f) {
        fprintf(stderr, "%s\n", f.text.c_str());
        return 1;
    }
    // Written beside the output and renamed, so that a failed run leaves no
    // half-written table behind.
    std::string temp = std::string(argv[2]) + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << code;
        // Closing writes out what is still buffered, so a full disk shows up in the test that
        // follows.
        out.close();
        if (!out) {
            fprintf(stderr, "make_french_tables: cannot write %s\n", temp.c_str());
            std::remove(temp.c_str());
            return 1;
        }
    }
    if (std::rename(temp.c_str(), argv[2]) != 0) {
        fprintf(stderr, "make_french_tables: cannot write %s\n", argv[2]);
        std::remove(temp.c_str());
        return 1;
    }
    return 0;
}
