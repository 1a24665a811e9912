// The editor tests' fixtures the window tests share: nginx on 127.0.0.1, the
// runtime and voice-model archives of the install tests, and the digest
// helper of the language-package fixtures. They are compiled here from their
// own files, which belong to the editor tests.
#include "editor/http/tests/nginx_server.cpp"
#include "editor/models/tests/model_zip_fixture.cpp"
#include "editor/plugins/store/tests/package_fixtures.cpp"
#include "editor/runtime/tests/runtime_archive_fixture.cpp"
#include "editor/surface/dravito/tests/language_packages.cpp"
