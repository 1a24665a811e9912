// The licence listing carried inside the program, as the licences window
// shows it: one row per package entry of the listing, each with the texts of
// the licences that name the package.
//
// The listing is a zstd stream of JSON text, generated when the program is
// built (tools/make_license_listing.py). Reading it is pure
// (parse_license_listing); the process-wide catalogue reads the embedded
// block once, on first use, and ends the program on a defective listing.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace editor::ui {

struct LicensePackageRow {
    std::string label; // "{name} {version}  {licence expression}  {authors part}"
    // (licence id, licence text); every row showing an id shares its text.
    std::vector<std::pair<std::string, std::shared_ptr<const std::string>>> licenses;
};

struct LicenseCatalog {
    std::vector<LicensePackageRow> rows; // by lower-cased label, stable
};

// Decompresses and reads a listing. The error is the fatal message: "embedded
// about JSON.zst is valid: ...", "embedded about JSON is valid UTF-8: ..." or
// "embedded about JSON is valid: ...".
std::expected<LicenseCatalog, std::string> parse_license_listing(std::span<const std::uint8_t> zst);

// Reads the embedded listing; a defective one ends the program.
LicenseCatalog load_license_catalog();

// The process-wide catalogue, loaded by the first call; later calls (from any
// thread) wait for that load and return the same value.
const LicenseCatalog& license_catalog();

} // namespace editor::ui
