// Voice-model archives for the install tests, made by independent tools:
// Info-ZIP's zip for ordinary archives, Python's zipfile for names that zip
// would not store (parent folders, absolute paths).
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace editor::models::testing {

// The project's tiny voice: info.toml (version "1.0.0") and the four models.
std::filesystem::path tiny_voice_dir();

// (name inside the archive, bytes)
using ZipFiles = std::vector<std::pair<std::string, std::string>>;

// Writes the files under `scratch` and zips them there with `zip -r -X`,
// in the order given; returns the archive's path.
std::filesystem::path info_zip(const std::filesystem::path& scratch, const ZipFiles& files,
                               const std::string& archive_name = "model.zip");

// The same through Python's zipfile, names stored exactly as given (deflated).
std::filesystem::path python_zip(const std::filesystem::path& scratch, const ZipFiles& files,
                                 const std::string& archive_name = "model.zip");

// The tiny voice's five files under `folder` + "/" with the names spelt as
// `upper` asks ("INFO.TOML", "T.BIN", ...), for an archive.
ZipFiles tiny_voice_files(const std::string& folder, bool upper);

// What the model folder must hold after an install: the tiny voice's files
// under their lower-case names.
std::map<std::string, std::string> tiny_voice_listing();

} // namespace editor::models::testing
