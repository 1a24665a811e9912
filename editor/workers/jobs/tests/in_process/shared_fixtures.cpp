// The editor tests' fixtures this program shares: the data directory with
// the project's test language package and the hook packages. They are
// compiled here from their own files, which belong to the editor tests.
#include "editor/plugins/store/tests/package_fixtures.cpp"
#include "editor/project/tests/project_world.cpp"
#include "editor/surface/dravito/tests/language_packages.cpp"
