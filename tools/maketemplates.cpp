// Builds the template folder (the list "MaskList.pkx" and one binary
// template file per template) from the readable description kept in the
// repository, so that nobody edits template binaries by hand.
//
//   maketemplates <description> <output folder>
//
// Description syntax, one statement a line, '#' starts a comment line.
// Lengths in tenths of a millimetre, origin at the photo's top-left corner.
//
//   template <file name>            starts a template
//   name <text>                     name shown in the picker (no '=')
//   source <text>                   issuing authority and document (required)
//   date <text>                     version/date of that document (required)
//   frame <width> <height>          element 0: the photo size, white
//   rect <label> <left> <top> <right> <bottom> <colour> <style> <pen>
//   ellipse <label> <left> <top> <right> <bottom> <colour> <style> <pen>
//   hband <label> <top> <bottom> <colour> <style> <pen>   full-width band
//   vline <label> <x> <width> <colour>                    centre line
//   end                             closes the template
//
// Colours are #RRGGBB; styles solid, clear, horizontal, vertical, fdiagonal,
// bdiagonal, cross, diagcross. Right and bottom edges are excluded.
//
// Beside each template file goes a small readable file with the same name
// and the extension ".zones": where the template wants the head, taken from
// the elements labelled "Scheitel" (hband: crown band), "Kinn" (hband: chin
// band), "Augen" (rect: eye-line band) and "Mitte" (vline: centre line), as
// fractions of the frame (0 = top or left edge, 1 = bottom or right edge):
//
//   [Zonen]
//   Scheitel=0.0667 0.1111
//   Kinn=0.8000 0.8889
//   Augen=0.3000 0.5000
//   Mitte=0.5000
//
// A key is missing when the template has no such element. The binary
// template files stay as they are.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Element
{
    uint32_t penColor = 0, brushColor = 0;
    int32_t brushStyle = 0, penWidth = 1;
    int32_t x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    uint8_t drawType = 0;
    std::string label; // Windows-1252 bytes
};

// A band or line of the head zones in tenths of a millimetre; absent when
// the template names none.
struct Zone
{
    bool set = false;
    int32_t from = 0, to = 0;
};

struct Template
{
    std::string file, name, source, date;
    int line = 0;
    int width = 0, height = 0;
    std::vector<Element> elements;
    Zone crown, chin, eyes, centre;
};

struct Failure
{
    std::string text;
};

std::string g_descName;
int g_line = 0;

[[noreturn]] void fail(const std::string &text)
{
    throw Failure{g_descName + ":" + std::to_string(g_line) + ": " + text};
}

std::string trim(const std::string &s)
{
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos)
        return {};
    const auto e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// UTF-8 text of the description to Windows-1252; only the Latin-1 range is
// accepted, which covers German labels.
std::string toAnsi(const std::string &utf8)
{
    std::string out;
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            out += char(c);
        } else if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size()) {
            const auto d = static_cast<unsigned char>(utf8[++i]);
            out += char(((c & 0x1F) << 6) | (d & 0x3F));
        } else {
            fail("label characters must be Latin-1");
        }
    }
    return out;
}

int32_t number(const std::string &s)
{
    size_t used = 0;
    long v = 0;
    try {
        v = std::stol(s, &used);
    } catch (...) {
        fail("not a number: " + s);
    }
    if (used != s.size() || v < -100000 || v > 100000)
        fail("bad number: " + s);
    return int32_t(v);
}

uint32_t colour(const std::string &s)
{
    if (s.size() != 7 || s[0] != '#')
        fail("colour must be #RRGGBB: " + s);
    const unsigned long rgb = std::stoul(s.substr(1), nullptr, 16);
    const uint32_t r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    return r | (g << 8) | (b << 16); // red in the lowest byte
}

int32_t style(const std::string &s)
{
    static const std::map<std::string, int32_t> names = {
        {"solid", 0},     {"clear", 1},     {"horizontal", 2}, {"vertical", 3},
        {"fdiagonal", 4}, {"bdiagonal", 5}, {"cross", 6},      {"diagcross", 7}};
    const auto it = names.find(s);
    if (it == names.end())
        fail("unknown style: " + s);
    return it->second;
}

void put32(std::string &out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out += char((v >> (8 * i)) & 0xFF);
}

std::string encode(const Template &t)
{
    std::string out;
    put32(out, uint32_t(t.elements.size()));
    for (const Element &e : t.elements) {
        put32(out, e.penColor);
        put32(out, e.brushColor);
        put32(out, uint32_t(e.brushStyle));
        put32(out, uint32_t(e.penWidth));
        put32(out, uint32_t(e.x1));
        put32(out, uint32_t(e.x2));
        put32(out, uint32_t(e.y1));
        put32(out, uint32_t(e.y2));
        out += char(e.drawType);
        out += char(e.label.size());
        std::string chars = e.label;
        chars.resize(25, '\0');
        out += chars;
    }
    return out;
}

std::vector<std::string> split(const std::string &line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    std::string w;
    while (in >> w)
        words.push_back(w);
    return words;
}

Element element(const std::vector<std::string> &w, const Template &t)
{
    Element e;
    auto label = [&](const std::string &s) {
        e.label = toAnsi(s);
        if (e.label.size() > 25)
            fail("label longer than 25 characters: " + s);
    };
    const std::string &kind = w[0];
    if (kind == "rect" || kind == "ellipse") {
        if (w.size() != 9)
            fail(kind + " needs: label left top right bottom colour style pen");
        label(w[1]);
        e.x2 = number(w[2]);
        e.y2 = number(w[3]);
        e.x1 = number(w[4]);
        e.y1 = number(w[5]);
        e.brushColor = e.penColor = colour(w[6]);
        e.brushStyle = style(w[7]);
        e.penWidth = number(w[8]);
        e.drawType = kind == "rect" ? 0 : 1;
    } else if (kind == "hband") {
        if (w.size() != 7)
            fail("hband needs: label top bottom colour style pen");
        label(w[1]);
        e.x2 = 0;
        e.x1 = t.width;
        e.y2 = number(w[2]);
        e.y1 = number(w[3]);
        e.brushColor = e.penColor = colour(w[4]);
        e.brushStyle = style(w[5]);
        e.penWidth = number(w[6]);
    } else if (kind == "vline") {
        if (w.size() != 5)
            fail("vline needs: label x width colour");
        label(w[1]);
        const int32_t x = number(w[2]), width = number(w[3]);
        e.x2 = x - width / 2;
        e.x1 = e.x2 + width;
        e.y2 = 0;
        e.y1 = t.height;
        e.brushColor = e.penColor = colour(w[4]);
        e.brushStyle = 0;
        e.penWidth = 1;
    } else {
        fail("unknown statement: " + kind);
    }
    if (e.x1 <= e.x2 || e.y1 <= e.y2)
        fail("element has no area");
    if (e.penWidth < 1 || e.penWidth > 50)
        fail("pen width out of range");
    return e;
}

// Remembers the head zones among the elements (see the head of this file).
void noteZone(const std::vector<std::string> &w, const Element &e, Template &t)
{
    const std::string &kind = w[0], &label = w[1];
    auto set = [&label](Zone &z, int32_t from, int32_t to) {
        if (z.set)
            fail("zone given twice: " + label);
        z = Zone{true, from, to};
    };
    if (kind == "hband" && label == "Scheitel")
        set(t.crown, e.y2, e.y1);
    else if (kind == "hband" && label == "Kinn")
        set(t.chin, e.y2, e.y1);
    else if (kind == "rect" && label == "Augen")
        set(t.eyes, e.y2, e.y1);
    else if (kind == "vline" && label == "Mitte")
        set(t.centre, number(w[2]), number(w[2]));
}

std::string zonesText(const Template &t)
{
    std::string out = "# Kopfzonen der Schablone als Anteile des Rahmens (0 = oben bzw. links,\r\n"
                      "# 1 = unten bzw. rechts), erzeugt aus Schablonen.txt.\r\n[Zonen]\r\n";
    auto band = [&](const char *key, const Zone &z, int32_t size) {
        if (!z.set)
            return;
        char line[96];
        std::snprintf(line, sizeof line, "%s=%.4f %.4f\r\n", key, double(z.from) / size,
                      double(z.to) / size);
        out += line;
    };
    band("Scheitel", t.crown, t.height);
    band("Kinn", t.chin, t.height);
    band("Augen", t.eyes, t.height);
    if (t.centre.set) {
        char line[64];
        std::snprintf(line, sizeof line, "Mitte=%.4f\r\n", double(t.centre.from) / t.width);
        out += line;
    }
    return out;
}

std::vector<Template> parse(std::istream &in)
{
    std::vector<Template> templates;
    Template *cur = nullptr;
    std::string raw;
    g_line = 0;
    while (std::getline(in, raw)) {
        ++g_line;
        if (g_line == 1 && raw.rfind("\xEF\xBB\xBF", 0) == 0)
            raw.erase(0, 3);
        const std::string line = trim(raw);
        if (line.empty() || line[0] == '#')
            continue;
        const auto words = split(line);
        const std::string &kw = words[0];
        const std::string rest = trim(line.substr(kw.size()));
        if (kw == "template") {
            if (cur)
                fail("previous template lacks 'end'");
            if (words.size() != 2 || rest.find_first_of("/\\:") != std::string::npos ||
                rest.find("..") != std::string::npos)
                fail("template needs one plain file name");
            templates.push_back(Template{rest, {}, {}, {}, g_line, 0, 0, {}, {}, {}, {}, {}});
            cur = &templates.back();
            continue;
        }
        if (!cur)
            fail("statement outside a template");
        if (kw == "name") {
            if (rest.empty() || rest.find('=') != std::string::npos)
                fail("name must be non-empty and without '='");
            cur->name = rest;
        } else if (kw == "source") {
            cur->source = rest;
        } else if (kw == "date") {
            cur->date = rest;
        } else if (kw == "frame") {
            if (!cur->elements.empty() || words.size() != 3)
                fail("frame comes first and needs width and height");
            cur->width = number(words[1]);
            cur->height = number(words[2]);
            if (cur->width <= 0 || cur->height <= 0 || cur->width > 3000 || cur->height > 3000)
                fail("frame size out of range");
            Element f;
            f.label = "Rahmen";
            f.x1 = cur->width;
            f.y1 = cur->height;
            f.brushColor = f.penColor = 0xFFFFFF; // white: transparent in the overlay
            cur->elements.push_back(f);
        } else if (kw == "end") {
            if (cur->name.empty() || cur->source.empty() || cur->date.empty())
                fail("template needs name, source and date");
            if (cur->elements.empty())
                fail("template needs a frame");
            cur = nullptr;
        } else {
            if (cur->elements.empty())
                fail("frame must come first");
            cur->elements.push_back(element(words, *cur));
            noteZone(words, cur->elements.back(), *cur);
        }
    }
    if (cur)
        fail("last template lacks 'end'");
    if (templates.empty())
        fail("no templates");
    return templates;
}

bool writeFile(const std::filesystem::path &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(out);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: maketemplates <description> <output folder>\n");
        return 2;
    }
    g_descName = argv[1];
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "%s: cannot open\n", argv[1]);
        return 1;
    }
    try {
        const std::vector<Template> templates = parse(in);
        const std::filesystem::path dir = argv[2];
        std::filesystem::create_directories(dir);
        // UTF-8 with a byte-order mark, CR LF: readable on every platform.
        std::string list = "\xEF\xBB\xBF";
        for (const Template &t : templates) {
            if (!writeFile(dir / t.file, encode(t))) {
                std::fprintf(stderr, "cannot write %s\n", (dir / t.file).string().c_str());
                return 1;
            }
            std::filesystem::path zones = dir / t.file;
            zones.replace_extension(".zones");
            if (!writeFile(zones, zonesText(t))) {
                std::fprintf(stderr, "cannot write %s\n", zones.string().c_str());
                return 1;
            }
            list += t.name + "=" + t.file + "\r\n";
        }
        if (!writeFile(dir / "MaskList.pkx", list)) {
            std::fprintf(stderr, "cannot write the list\n");
            return 1;
        }
    } catch (const Failure &f) {
        std::fprintf(stderr, "%s\n", f.text.c_str());
        return 1;
    }
    return 0;
}
