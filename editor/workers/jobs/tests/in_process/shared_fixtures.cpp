// The editor tests' fixtures this program shares: the data directory with
// the project's test language package and the hook packages, nginx on
// 127.0.0.1 and the runtime and voice-model archives of the install tests.
// They are compiled here from their own files, which belong to the editor
// tests.
#include "editor/http/tests/nginx_server.cpp"
#include "editor/models/tests/model_zip_fixture.cpp"
#include "editor/plugins/store/tests/package_fixtures.cpp"
#include "editor/project/tests/project_world.cpp"
#include "editor/runtime/tests/runtime_archive_fixture.cpp"
#include "editor/surface/dravito/tests/language_packages.cpp"
