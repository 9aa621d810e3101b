// The manifest reader.
#include "manifest.h"

#include "file_bytes.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>
#include <set>
#include <string_view>

#include <nlohmann/json.hpp>

#include "package/settings_table.h"
#include "package/package_validation.h"
#include "package/quoted_text.h"

namespace tindle::pack {

namespace {

using Json = nlohmann::json;

// The block's free texts: manifest key, field, longest text (one byte stays for the NUL).
struct TextField {
    std::string_view key;
    BlockField field;
};
constexpr std::array<TextField, 6> kTextFields{{
    {"title", kLayout.title},
    {"model", kLayout.model},
    {"toolVersion", kLayout.toolVersion},
    {"contact", kLayout.contact},
    {"buildDate", kLayout.buildDate},
    {"identification", kLayout.identification},
}};

constexpr std::array<std::string_view, 6> kTopKeys{"transferBlockSize", "trayCycles", "settings",
                                                   "parts", "$comment", "textEncoding"};
constexpr std::array<std::string_view, 7> kPartKeys{"image", "flag", "newRevision", "scrambleTable",
                                                    "offset", "records", "$comment"};
constexpr std::array<std::string_view, 4> kRecordKeys{"revisionLow", "revisionHigh", "vendor", "product"};
// The Windows code pages the program decodes its texts with, by language.
constexpr std::array<std::string_view, 3> kCodePages{"CP1252", "CP950", "CP932"};
constexpr std::size_t kMaxRevisionLength = 7;
// An image file needs its 16-byte trailer.
constexpr std::size_t kShortestImage = 16;

struct Failure {
    std::string message;
};

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& keys, std::string_view key) {
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

class Reader {
public:
    explicit Reader(std::filesystem::path base) : base_(std::move(base)) {}

    std::optional<PackageDescription> read(const Json& root);
    const std::string& error() const { return error_; }

private:
    bool fail(const std::string& field, const std::string& what) {
        if (error_.empty()) error_ = field + ": " + what;
        return false;
    }
    bool integer(const Json& node, const std::string& field, std::int64_t low, std::int64_t high,
                 std::int64_t& out);
    bool text(const Json& node, const std::string& field, std::string& out);
    bool printableAscii(const std::string& value, const std::string& field);
    bool readFile(const Json& node, const std::string& field, std::vector<std::uint8_t>& out);
    bool settings(const Json& node, PackageDescription& description, std::optional<int>& imageCount);
    bool part(const Json& node, const std::string& field, PartDescription& out);
    bool record(const Json& node, const std::string& field, RecordDescription& out);
    bool encode(const std::string& utf8, std::string_view codePage, const std::string& field,
                std::string& out);

    std::filesystem::path base_;
    std::string error_;
};

bool Reader::integer(const Json& node, const std::string& field, std::int64_t low, std::int64_t high,
                     std::int64_t& out) {
    if (!node.is_number_integer()) return fail(field, "must be a whole number");
    const auto value = node.get<std::int64_t>();
    if (node.is_number_unsigned() && node.get<std::uint64_t>() > static_cast<std::uint64_t>(high)) {
        return fail(field, "must lie within " + std::to_string(low) + ".." + std::to_string(high));
    }
    if (value < low || value > high) {
        return fail(field, "must lie within " + std::to_string(low) + ".." + std::to_string(high));
    }
    out = value;
    return true;
}

bool Reader::text(const Json& node, const std::string& field, std::string& out) {
    if (!node.is_string()) return fail(field, "must be a text");
    out = node.get<std::string>();
    return true;
}

bool Reader::printableAscii(const std::string& value, const std::string& field) {
    for (const char c : value) {
        const auto code = static_cast<unsigned char>(c);
        if (code < 0x20 || code > 0x7E) return fail(field, "may hold only printable ASCII characters");
    }
    return true;
}

bool Reader::readFile(const Json& node, const std::string& field, std::vector<std::uint8_t>& out) {
    std::string name;
    if (!text(node, field, name)) return false;
    if (name.empty()) return fail(field, "names no file");
    std::filesystem::path path(name);
    if (!path.is_absolute()) path = base_ / path;
    std::string reason;
    if (!readFileBytes(path, out, reason)) return fail(field, "cannot read " + quotedText(path.string()) + ": " + reason);
    return true;
}

bool Reader::encode(const std::string& utf8, std::string_view codePage, const std::string& field,
                    std::string& out) {
    iconv_t converter = iconv_open(std::string(codePage).c_str(), "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        return fail(field, "the code page " + std::string(codePage) + " is not available");
    }
    std::string input = utf8;
    std::string output(input.size() * 4 + 8, '\0');
    char* in = input.data();
    std::size_t inLeft = input.size();
    char* outPtr = output.data();
    std::size_t outLeft = output.size();
    const std::size_t done = iconv(converter, &in, &inLeft, &outPtr, &outLeft);
    iconv_close(converter);
    if (done == static_cast<std::size_t>(-1) || inLeft != 0) {
        return fail(field, "holds a character that " + std::string(codePage) + " cannot store");
    }
    output.resize(output.size() - outLeft);
    out = output;
    return true;
}

bool Reader::settings(const Json& node, PackageDescription& description, std::optional<int>& imageCount) {
    description.digits.fill('0');
    if (node.is_string()) {
        const std::string digits = node.get<std::string>();
        if (digits.size() != kOptionDigitCount) {
            return fail("settings", "the raw option digits must be exactly 32 decimal digits");
        }
        for (std::size_t k = 0; k < digits.size(); ++k) {
            if (digits[k] < '0' || digits[k] > '9') {
                return fail("settings", "digit " + std::to_string(k + 1) + " is not a decimal digit");
            }
            description.digits[k] = digits[k];
        }
        imageCount = description.digits[10] - '0';
        return true;
    }
    if (!node.is_object()) return fail("settings", "must be 32 digits or an object of named settings");
    for (const auto& [name, value] : node.items()) {
        const std::string field = "settings." + name;
        const SettingDigit* entry = findSettingDigit(name);
        if (entry == nullptr) return fail(field, "is not a known setting");
        int digit = 0;
        if (entry->isFlag()) {
            if (!value.is_boolean()) return fail(field, "must be true or false");
            digit = value.get<bool>() ? 1 : 0;
        } else {
            std::int64_t number = 0;
            if (!integer(value, field, 0, 9, number)) return false;
            digit = static_cast<int>(number);
        }
        description.digits[entry->digit - 1] = static_cast<char>('0' + digit);
        if (name == "imageCount") imageCount = digit;
    }
    return true;
}

bool Reader::record(const Json& node, const std::string& field, RecordDescription& out) {
    if (!node.is_object()) return fail(field, "must be an object");
    for (const auto& [key, value] : node.items()) {
        if (!contains(kRecordKeys, key)) return fail(field + "." + key, "is not a record field");
    }
    const auto get = [&](std::string_view key, std::size_t limit, std::string& value) {
        const std::string name = field + "." + std::string(key);
        const auto it = node.find(std::string(key));
        if (it == node.end()) return true;  // empty: matches anything
        if (!text(*it, name, value) || !printableAscii(value, name)) return false;
        if (value.size() > limit) {
            return fail(name, "holds more than " + std::to_string(limit) + " characters");
        }
        return true;
    };
    if (!get("revisionLow", kMaxRevisionLength, out.revisionLow) ||
        !get("revisionHigh", kMaxRevisionLength, out.revisionHigh) || !get("vendor", 8, out.vendor) ||
        !get("product", 16, out.product)) {
        return false;
    }
    // A record whose lower bound starts with "#" reads as a placeholder.
    if (!out.revisionLow.empty() && out.revisionLow.front() == '#') {
        return fail(field + ".revisionLow", "may not start with \"#\", which marks a placeholder");
    }
    return true;
}

bool Reader::part(const Json& node, const std::string& field, PartDescription& out) {
    if (!node.is_object()) return fail(field, "must be an object");
    for (const auto& [key, value] : node.items()) {
        if (!contains(kPartKeys, key)) return fail(field + "." + key, "is not a part field");
    }
    if (!node.contains("image")) return fail(field + ".image", "is missing");
    if (!readFile(node["image"], field + ".image", out.image)) return false;
    // The program refuses image files outside these sizes; a part is held to the same bounds.
    if (out.image.empty()) return fail(field + ".image", "is an empty file");
    if (out.image.size() < kShortestImage) {
        return fail(field + ".image", "is shorter than 16 bytes, too short for an image file");
    }
    if (out.image.size() > kImageBufferSize) return fail(field + ".image", "is larger than the 4 MiB image buffer");
    if (node.contains("flag")) {
        std::string flag;
        if (!text(node["flag"], field + ".flag", flag)) return false;
        if (flag.size() != 1 || static_cast<unsigned char>(flag[0]) < 0x20 ||
            static_cast<unsigned char>(flag[0]) > 0x7E) {
            return fail(field + ".flag", "must be one printable character such as \"B\" or \" \"");
        }
        out.flag = flag[0];
    }
    if (!node.contains("newRevision")) return fail(field + ".newRevision", "is missing");
    if (!text(node["newRevision"], field + ".newRevision", out.newRevision) ||
        !printableAscii(out.newRevision, field + ".newRevision")) {
        return false;
    }
    if (out.newRevision.empty() || out.newRevision.size() > kMaxRevisionLength) {
        return fail(field + ".newRevision", "must hold 1 to 7 characters");
    }
    if (node.contains("scrambleTable")) {
        std::vector<std::uint8_t> table;
        if (!readFile(node["scrambleTable"], field + ".scrambleTable", table)) return false;
        if (table.size() != kScrambleTableSize) {
            return fail(field + ".scrambleTable", "must be a file of exactly 1024 bytes, not " +
                                                      std::to_string(table.size()));
        }
        out.scrambleTable.emplace();
        std::copy(table.begin(), table.end(), out.scrambleTable->begin());
    } else if (out.flag == 'B') {
        return fail(field + ".scrambleTable", "is required for a part flagged \"B\"");
    }
    if (node.contains("offset")) {
        std::int64_t offset = 0;
        if (!integer(node["offset"], field + ".offset", 0, static_cast<std::int64_t>(kImageBufferSize), offset)) {
            return false;
        }
        out.offset = static_cast<std::size_t>(offset);
    }
    if (node.contains("records")) {
        const Json& records = node["records"];
        if (!records.is_array()) return fail(field + ".records", "must be a list");
        if (records.size() > kRecordsPerGroup) return fail(field + ".records", "holds more than 8 records");
        for (std::size_t j = 0; j < records.size(); ++j) {
            RecordDescription r;
            if (!record(records[j], field + ".records[" + std::to_string(j) + "]", r)) return false;
            out.records.push_back(r);
        }
    }
    return true;
}

std::optional<PackageDescription> Reader::read(const Json& root) {
    if (!root.is_object()) {
        fail("manifest", "must be a JSON object");
        return std::nullopt;
    }
    for (const auto& [key, value] : root.items()) {
        const bool isText = std::any_of(kTextFields.begin(), kTextFields.end(),
                                        [&](const TextField& t) { return t.key == key; });
        if (!isText && !contains(kTopKeys, key)) {
            fail(key, "is not a manifest field");
            return std::nullopt;
        }
    }
    PackageDescription description;
    std::optional<int> imageCount;
    if (root.contains("settings")) {
        if (!settings(root["settings"], description, imageCount)) return std::nullopt;
    } else {
        description.digits.fill('0');
    }
    std::int64_t number = 0;
    if (root.contains("transferBlockSize")) {
        if (!integer(root["transferBlockSize"], "transferBlockSize", 1, kMaxTransferBlockSize, number)) {
            return std::nullopt;
        }
        description.transferBlockSize = static_cast<std::int32_t>(number);
    }
    if (root.contains("trayCycles")) {
        if (!integer(root["trayCycles"], "trayCycles", 0, 99, number)) return std::nullopt;
        description.trayCycles = static_cast<std::int32_t>(number);
    }

    // Package texts are stored in the code page of the package's language.
    const int language = description.digits[1] - '0';
    std::string_view codePage = kCodePages[language == 1 || language == 2 ? static_cast<std::size_t>(language) : 0];
    if (root.contains("textEncoding")) {
        std::string chosen;
        if (!text(root["textEncoding"], "textEncoding", chosen)) return std::nullopt;
        if (!contains(kCodePages, chosen)) {
            fail("textEncoding", "must be CP1252, CP950 or CP932");
            return std::nullopt;
        }
        codePage = *std::find(kCodePages.begin(), kCodePages.end(), chosen);
    }
    for (const TextField& t : kTextFields) {
        const std::string key(t.key);
        if (!root.contains(key)) {
            if (key == "title" || key == "model") {
                fail(key, "is missing");
                return std::nullopt;
            }
            continue;
        }
        std::string utf8;
        std::string bytes;
        if (!text(root[key], key, utf8) || !encode(utf8, codePage, key, bytes)) return std::nullopt;
        if (bytes.find('\0') != std::string::npos) {
            fail(key, "may not hold a NUL character");
            return std::nullopt;
        }
        if (bytes.size() >= t.field.size) {
            fail(key, "holds " + std::to_string(bytes.size()) + " bytes in " + std::string(codePage) +
                          ", more than the " + std::to_string(t.field.size - 1) + " the field holds");
            return std::nullopt;
        }
        description.texts.push_back(TextDescription{t.field, bytes});
    }

    // The program ends its start with "No F/W in executable !" when a package has no part.
    if (!root.contains("parts")) {
        fail("parts", "is missing: a package without firmware cannot update anything");
        return std::nullopt;
    }
    {
        const Json& parts = root["parts"];
        if (!parts.is_array()) {
            fail("parts", "must be a list");
            return std::nullopt;
        }
        if (parts.empty()) {
            fail("parts", "lists no part: a package without firmware cannot update anything");
            return std::nullopt;
        }
        if (parts.size() > kPartCount) {
            fail("parts", "holds more than 4 parts");
            return std::nullopt;
        }
        std::size_t next = 0;  // parts without an offset follow one another
        for (std::size_t g = 0; g < parts.size(); ++g) {
            const std::string field = "parts[" + std::to_string(g) + "]";
            PartDescription p;
            if (!part(parts[g], field, p)) return std::nullopt;
            if (!parts[g].contains("offset")) p.offset = next;
            if (p.offset + p.image.size() > kImageBufferSize) {
                fail(field, "does not fit the 4 MiB image buffer at offset " + std::to_string(p.offset));
                return std::nullopt;
            }
            for (std::size_t h = 0; h < description.parts.size(); ++h) {
                const PartDescription& q = description.parts[h];
                if (p.offset < q.offset + q.image.size() && q.offset < p.offset + p.image.size()) {
                    fail(field + ".offset", "overlaps parts[" + std::to_string(h) + "]");
                    return std::nullopt;
                }
            }
            next = std::max(next, p.offset + p.image.size());
            description.parts.push_back(std::move(p));
        }
    }
    if (!imageCount) {
        description.digits[10] = static_cast<char>('0' + description.parts.size());
    } else if (static_cast<std::size_t>(*imageCount) != description.parts.size()) {
        fail("settings.imageCount", "is " + std::to_string(*imageCount) + " but the manifest lists " +
                                        std::to_string(description.parts.size()) + " parts");
        return std::nullopt;
    }
    return description;
}

}  // namespace

std::string jsonSyntaxError(std::string_view text, std::size_t byte, std::string_view what) {
    // The parser counts bytes from 1 up to and including the one it stopped at.
    const std::size_t at = std::min(byte == 0 ? 0 : byte - 1, text.size());
    std::size_t line = 1;
    std::size_t column = 1;
    for (std::size_t i = 0; i < at; ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    // The library's text reads "[json.exception.parse_error.101] parse error at line 1, column
    // 2: syntax error while parsing ..."; keep only what went wrong.
    std::string_view reason = what;
    constexpr std::string_view kMarker = "syntax error while parsing ";
    if (const auto found = reason.find(kMarker); found != std::string_view::npos) {
        reason = reason.substr(found + kMarker.size());
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + std::string(reason);
}

ManifestResult readManifestText(const std::string& text, const std::filesystem::path& baseDirectory) {
    ManifestResult result;
    Json root;
    try {
        root = Json::parse(text);
    } catch (const Json::parse_error& e) {
        result.error = "manifest: not valid JSON: " + jsonSyntaxError(text, e.byte, e.what());
        return result;
    }
    Reader reader(baseDirectory);
    result.description = reader.read(root);
    if (!result.description) result.error = reader.error();
    return result;
}

ManifestResult readManifestFile(const std::filesystem::path& manifest) {
    std::vector<std::uint8_t> bytes;
    std::string reason;
    if (!readFileBytes(manifest, bytes, reason)) {
        return ManifestResult{std::nullopt, "manifest: cannot read " + quotedText(manifest.string()) + ": " + reason};
    }
    return readManifestText(std::string(bytes.begin(), bytes.end()), manifest.parent_path());
}

}  // namespace tindle::pack
