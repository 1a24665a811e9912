/*
 * Finds interface texts in one catalogue that the whole process shares. A key becomes an id, the
 * id a message, and the message is looked up with the shared catalogue. That catalogue is set
 * once, by install_localizer or by the first call of localizer, whichever comes first, so a
 * program that brings its own must install it before anything is translated.
 */
#include "editor/ui/foundation/translate.h"

#include <mutex>
#include <optional>
#include <system_error>

#ifndef VELMORA_SOURCE_MESSAGE_FOLDER
#error "the build names the source tree's message folder"
#endif

namespace editor::ui::foundation {

namespace {

// Never destroyed: threads may still translate while the process exits.
std::once_flag catalogue_once;
const Localizer* process_catalogue = nullptr;

} // namespace

std::string_view locale_of(settings::UiLanguage language) {
    return language == settings::UiLanguage::English ? kEnglishLocale : kVietnameseLocale;
}

std::filesystem::path source_message_folder() {
    return VELMORA_SOURCE_MESSAGE_FOLDER;
}

std::filesystem::path message_folder(const std::filesystem::path& exe_dir) {
    std::filesystem::path beside = exe_dir / "metadata" / "i18n";
    // With an error_code the check does not throw: a path that cannot be examined counts as no
    // folder, and the source tree's folder is used.
    std::error_code error;
    if (std::filesystem::is_directory(beside, error)) {
        return beside;
    }
    return source_message_folder();
}

bool install_localizer(Localizer loaded) {
    bool installed = false;
    // The flag is shared with localizer(): once a lookup has loaded the default catalogue, this
    // lambda does not run and the result stays false.
    std::call_once(catalogue_once, [&] {
        process_catalogue = new Localizer(std::move(loaded));
        installed = true;
    });
    return installed;
}

const Localizer& localizer() {
    std::call_once(catalogue_once,
                   [] { process_catalogue = new Localizer(Localizer::load(source_message_folder())); });
    return *process_catalogue;
}

std::string translate(const Localizer& catalogue, settings::UiLanguage language,
                      const i18n::UiMessage& message) {
    if (std::optional<std::string> text = catalogue.format(locale_of(language), message)) {
        return std::move(*text);
    }
    if (std::optional<std::string> text = catalogue.format(kEnglishLocale, message)) {
        return std::move(*text);
    }
    return std::string(message.id);
}

std::string tr_message(settings::UiLanguage language, const i18n::UiMessage& message) {
    return translate(localizer(), language, message);
}

std::string tr_id(settings::UiLanguage language, std::string_view id) {
    return tr_message(language, i18n::UiMessage(id));
}

std::string tr(settings::UiLanguage language, UiKey key) {
    return tr_id(language, ui_key_id(key));
}

} // namespace editor::ui::foundation
