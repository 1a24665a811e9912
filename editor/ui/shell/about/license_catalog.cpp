/*
 * Turns the compressed licence listing embedded in the program into the sorted rows that the
 * licences window shows. The bytes are decompressed, checked as UTF-8, read as JSON into plain
 * listing structs and then joined into rows; the first stage that fails ends the work with a
 * message naming it. The JSON reading is built from two helpers, one for objects and one for
 * arrays, nested by lambdas to follow the shape of the document. The process-wide catalogue runs
 * this path once, and there a failure is fatal.
 */
#include "editor/ui/shell/about/license_catalog.h"

#include "base/json_reader.h"
#include "base/unicode.h"
#include "editor/diagnostics/fatal_configuration_error.h"
#include "editor/ui/assets/embedded_assets.h"

#include <zstd.h>

#include <algorithm>
#include <initializer_list>
#include <map>
#include <optional>
#include <string_view>

namespace editor::ui {

namespace {

// The listing as the document holds it; only the keys the rows need.
struct ListingLicense {
    std::string id;
    std::string text;
    // Names without versions, so two versions of one package get the same licence texts.
    std::vector<std::string> used_by; // package names
};
struct ListingPackage {
    std::string name;
    std::string version;
    std::vector<std::string> authors;
    // Shown in the row's label only. Which texts a row gets is decided by used_by, not by this
    // expression.
    std::string license;
};
struct ListingDocument {
    std::vector<ListingLicense> licenses;
    std::vector<ListingPackage> packages;
};

using ListingReader = base::JsonTextReader;
using ListingStatus = ListingReader::Status;

ListingStatus listing_error(const ListingReader& r, std::string message) {
    return std::unexpected(base::JsonError{message + " at byte " + std::to_string(r.offset()), 0, 0});
}

// Reads one object: `read_key(i)` reads the value of the i-th listed key;
// other keys are skipped. Every listed key is required, and no key may
// appear twice.
template <class ReadKey>
ListingStatus read_listing_object(ListingReader& r, std::initializer_list<std::string_view> keys,
                                  ReadKey&& read_key) {
    base::SequenceCursor cursor;
    if (auto s = r.begin_map(cursor); !s) {
        return s;
    }
    // Holds unlisted keys too, so a repeated key is an error even when its value would be skipped.
    std::vector<std::string> seen;
    std::vector<bool> found(keys.size(), false);
    std::string key;
    for (;;) {
        if (auto s = r.next_key(cursor, key); !s) {
            return s;
        }
        if (cursor.done) {
            break;
        }
        if (std::find(seen.begin(), seen.end(), key) != seen.end()) {
            return listing_error(r, "duplicate field `" + key + "`");
        }
        seen.push_back(key);
        const auto listed = std::find(keys.begin(), keys.end(), key);
        if (listed == keys.end()) {
            // The value has to be consumed even though it is not wanted, or the reader would not
            // stand at the next key.
            if (auto s = r.skip_value(); !s) {
                return s;
            }
            continue;
        }
        // The callers' switches use this position, so the order of a key list and the case numbers
        // of its callback must change together.
        const auto index = static_cast<std::size_t>(listed - keys.begin());
        found[index] = true;
        if (auto s = read_key(index); !s) {
            return s;
        }
    }
    // A missing key can only be known once the object has ended. The first one in listed order is
    // reported: an entry holding just "id" gives "missing field `text`".
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (!found[i]) {
            return listing_error(r, "missing field `" + std::string(keys.begin()[i]) + "`");
        }
    }
    return {};
}

// Calls read_element once per element. The callback must consume exactly that element, since
// next_element goes on from where it stops.
template <class ReadElement> ListingStatus read_listing_array(ListingReader& r, ReadElement&& read_element) {
    base::SequenceCursor cursor;
    if (auto s = r.begin_list(cursor); !s) {
        return s;
    }
    for (;;) {
        if (auto s = r.next_element(cursor); !s) {
            return s;
        }
        if (cursor.done) {
            return {};
        }
        if (auto s = read_element(); !s) {
            return s;
        }
    }
}

// {"name": "..."}, as "used_by" and "package" name a package.
ListingStatus read_package_name(ListingReader& r, std::string& name) {
    return read_listing_object(r, {"name"}, [&](std::size_t) { return r.read(name); });
}

ListingStatus read_license_entry(ListingReader& r, ListingLicense& entry) {
    return read_listing_object(r, {"id", "text", "used_by"}, [&](std::size_t key) -> ListingStatus {
        switch (key) {
        case 0:
            return r.read(entry.id);
        case 1:
            return r.read(entry.text);
        default:
            return read_listing_array(r, [&] {
                // The reference stays valid while this element is read, because nothing else is
                // appended to used_by until it is done. {"package": {"name": "alpha"}} stores just
                // "alpha".
                std::string& user = entry.used_by.emplace_back();
                return read_listing_object(r, {"package"},
                                           [&](std::size_t) { return read_package_name(r, user); });
            });
        }
    });
}

ListingStatus read_package_entry(ListingReader& r, ListingPackage& entry) {
    return read_listing_object(r, {"package", "license"}, [&](std::size_t key) -> ListingStatus {
        // Key 1 is the plain string "license"; the other key, "package", is an object of its own
        // and is read below into the same entry.
        if (key == 1) {
            return r.read(entry.license);
        }
        return read_listing_object(
            r, {"name", "version", "authors"}, [&](std::size_t field) -> ListingStatus {
                switch (field) {
                case 0:
                    return r.read(entry.name);
                case 1:
                    return r.read(entry.version);
                default:
                    return read_listing_array(r, [&] { return r.read(entry.authors.emplace_back()); });
                }
            });
    });
}

std::expected<ListingDocument, base::JsonError> read_listing_document(std::string_view text) {
    ListingDocument document;
    ListingReader r(text);
    auto status = read_listing_object(r, {"licenses", "packages"}, [&](std::size_t key) -> ListingStatus {
        if (key == 0) {
            return read_listing_array(
                r, [&] { return read_license_entry(r, document.licenses.emplace_back()); });
        }
        return read_listing_array(r, [&] { return read_package_entry(r, document.packages.emplace_back()); });
    });
    // finish() is asked only after a good read, so an earlier error is kept and not replaced by
    // one about what follows it.
    if (status) {
        status = r.finish();
    }
    if (!status) {
        return std::unexpected(status.error());
    }
    return document;
}

// The whole stream decompressed: any number of frames, with or without their
// content sizes.
std::expected<std::string, std::string> decompress_listing(std::span<const std::uint8_t> zst) {
    // Without this check an empty input would skip both loops and come back as an empty text, as
    // if it had been decompressed.
    if (zst.empty()) {
        return std::unexpected(std::string("no zstd frame"));
    }
    // Frees the context on each return path, the error returns included.
    std::unique_ptr<ZSTD_DCtx, decltype(&ZSTD_freeDCtx)> context(ZSTD_createDCtx(), ZSTD_freeDCtx);
    if (!context) {
        return std::unexpected(std::string("cannot create a zstd decompression context"));
    }
    std::string out;
    std::string chunk(ZSTD_DStreamOutSize(), '\0');
    ZSTD_inBuffer in{zst.data(), zst.size(), 0};
    // The latest result of ZSTD_decompressStream: 0 when a frame is fully decoded and written out,
    // otherwise more than 0 or an error code.
    std::size_t last = 0;
    // One call may take part of the input or fill the chunk, so the loop runs until the input is
    // used up. After the end of one frame, the next call starts on the following frame with the
    // same context.
    while (in.pos < in.size) {
        ZSTD_outBuffer buffer{chunk.data(), chunk.size(), 0};
        last = ZSTD_decompressStream(context.get(), &buffer, &in);
        if (ZSTD_isError(last)) {
            return std::unexpected(std::string(ZSTD_getErrorName(last)));
        }
        out.append(chunk.data(), buffer.pos);
    }
    // Flush what the last frame still holds back.
    while (last != 0) {
        ZSTD_outBuffer buffer{chunk.data(), chunk.size(), 0};
        last = ZSTD_decompressStream(context.get(), &buffer, &in);
        if (ZSTD_isError(last)) {
            return std::unexpected(std::string(ZSTD_getErrorName(last)));
        }
        if (buffer.pos == 0) {
            if (last != 0) {
                return std::unexpected(std::string("truncated zstd frame"));
            }
            break;
        }
        out.append(chunk.data(), buffer.pos);
    }
    return out;
}

// Gives the byte offset of the first bad sequence, or nothing for valid text, an empty text
// included. A valid step moves on by the length of its character.
std::optional<std::size_t> first_invalid_utf8(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        const base::Utf8Step step = base::decode_utf8(text, pos);
        if (!step.valid) {
            return pos;
        }
        pos += step.length;
    }
    return std::nullopt;
}

std::string license_label(const ListingPackage& package) {
    std::string authors;
    for (std::size_t i = 0; i < package.authors.size(); ++i) {
        // Authors bring their own separators: package "Beta" 2 under Zlib by "B" gives "Beta 2
        // Zlib   - B", with three spaces before the dash. Without authors the label ends in two
        // spaces.
        authors += i == 0 ? " - " : ", ";
        authors += package.authors[i];
    }
    return package.name + " " + package.version + "  " + package.license + "  " + authors;
}

LicenseCatalog build_license_rows(const ListingDocument& document) {
    // The first entry of an id gives its text; later ones add users only.
    std::map<std::string, std::shared_ptr<const std::string>, std::less<>> texts;
    std::map<std::string, std::vector<std::string>, std::less<>> users;
    for (const ListingLicense& entry : document.licenses) {
        texts.try_emplace(entry.id, std::make_shared<const std::string>(entry.text));
        for (const std::string& user : entry.used_by) {
            // Turns the listing round, from licence to packages into package to licences. An id
            // can be pushed twice for one package when several entries share it.
            users[user].push_back(entry.id);
        }
    }
    for (auto& [name, ids] : users) {
        // unique() removes only neighbouring duplicates, so the ids are sorted first. This also
        // sets the order in the window, which is byte order: Apache-2.0, MIT, Zlib.
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    }

    struct SortedRow {
        std::string key;
        LicensePackageRow row;
    };
    std::vector<SortedRow> sorted;
    sorted.reserve(document.packages.size());
    for (const ListingPackage& package : document.packages) {
        SortedRow& entry = sorted.emplace_back();
        entry.row.label = license_label(package);
        // Lower-cased once per row and kept beside it, so the sort does not convert labels at each
        // comparison.
        entry.key = base::unicode_lowercase(entry.row.label);
        // A package that no licence entry names keeps an empty list, even if its licence
        // expression is filled in.
        if (auto found = users.find(package.name); found != users.end()) {
            for (const std::string& id : found->second) {
                if (auto text = texts.find(id); text != texts.end()) {
                    // Copies the pointer, not the text, so rows with the same licence share one
                    // string.
                    entry.row.licenses.emplace_back(id, text->second);
                }
            }
        }
    }
    // By the lower-cased label, "alpha" comes before "Beta", which byte order would put first.
    // Rows with equal keys keep the order of the listing.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const SortedRow& a, const SortedRow& b) { return a.key < b.key; });
    LicenseCatalog catalog;
    catalog.rows.reserve(sorted.size());
    for (SortedRow& entry : sorted) {
        catalog.rows.push_back(std::move(entry.row));
    }
    return catalog;
}

} // namespace

std::expected<LicenseCatalog, std::string> parse_license_listing(std::span<const std::uint8_t> zst) {
    auto text = decompress_listing(zst);
    if (!text) {
        return std::unexpected("embedded about JSON.zst is valid: " + text.error());
    }
    // Checked before the JSON is read, so a bad byte is reported as an encoding error, with its
    // offset in the decompressed text.
    if (auto bad = first_invalid_utf8(*text)) {
        return std::unexpected("embedded about JSON is valid UTF-8: invalid UTF-8 sequence at byte " +
                               std::to_string(*bad));
    }
    auto document = read_listing_document(*text);
    if (!document) {
        return std::unexpected("embedded about JSON is valid: " + document.error().text());
    }
    return build_license_rows(*document);
}

LicenseCatalog load_license_catalog() {
    const std::span<const unsigned char> block = embedded_assets().about_json_zst;
    auto catalog = parse_license_listing(std::span<const std::uint8_t>(block.data(), block.size()));
    if (!catalog) {
        // Ends the program, so the dereference below is reached only with a catalogue.
        diagnostics::fatal_configuration_error(catalog.error());
    }
    return std::move(*catalog);
}

const LicenseCatalog& license_catalog() {
    // A function-local static: the first caller loads, others wait for it.
    static const LicenseCatalog catalog = load_license_catalog();
    return catalog;
}

} // namespace editor::ui
