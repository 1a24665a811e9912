#include "editor/plugins/store/plugin_state_file.h"

#include "base/atomic_file.h"
#include "base/read_file.h"

#include <toml++/toml.h>

#include <algorithm>
#include <cstdio>
#include <system_error>

namespace editor::plugins {

std::filesystem::path plugins_dir(const AppPaths& paths) {
    return paths.data_dir / "plugins";
}

std::filesystem::path state_file_path(const AppPaths& paths) {
    return plugins_dir(paths) / "state.toml";
}

PluginStateFile PluginStateFile::load(const AppPaths& paths) {
    auto text = base::read_text_file(state_file_path(paths));
    if (!text) {
        return {};
    }
    toml::table document;
    try {
        document = toml::parse(*text);
    } catch (const toml::parse_error&) {
        return {};
    }
    const toml::node* enabled = document.get("enabled");
    if (enabled == nullptr) {
        return {};
    }
    const toml::table* table = enabled->as_table();
    if (table == nullptr) {
        return {};
    }
    PluginStateFile state;
    for (const auto& [key, value] : *table) {
        const auto* flag = value.as_boolean();
        if (flag == nullptr) {
            return {};
        }
        state.enabled.emplace(std::string(key.str()), flag->get());
    }
    return state;
}

namespace {

bool is_bare_key(const std::string& key) {
    return !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
               c == '-';
    });
}

bool is_control(unsigned char c) {
    return c < 0x20 || c == 0x7f;
}

void append_key(std::string& out, const std::string& key) {
    if (is_bare_key(key)) {
        out += key;
        return;
    }
    // A literal string holds a backslash as itself but can hold neither a
    // control character nor an apostrophe.
    const bool literal = key.find('\\') != std::string::npos && key.find('\'') == std::string::npos &&
                         std::none_of(key.begin(), key.end(), [](char c) { return is_control(c); });
    if (literal) {
        out += '\'';
        out += key;
        out += '\'';
        return;
    }
    out += '"';
    for (char c : key) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            if (is_control(static_cast<unsigned char>(c))) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04X",
                              static_cast<unsigned>(static_cast<unsigned char>(c)));
                out += escape;
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

} // namespace

std::string state_file_text(const PluginStateFile& state) {
    std::string out = "[enabled]\n";
    for (const auto& [id, on] : state.enabled) {
        append_key(out, id);
        out += on ? " = true\n" : " = false\n";
    }
    return out;
}

std::expected<void, base::IoError> PluginStateFile::save(const AppPaths& paths) const {
    std::error_code error;
    std::filesystem::create_directories(plugins_dir(paths), error);
    if (error) {
        return std::unexpected(base::io_error_from_errno(error.value()));
    }
    return base::write_file_atomically(state_file_path(paths), state_file_text(*this));
}

} // namespace editor::plugins
