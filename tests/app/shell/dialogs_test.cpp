#include "shell_fixture.h"

namespace kvx::test {
namespace {

// Every command that asks for a file says on the status line which program to
// install when no dialog can be shown, instead of acting as if cancelled.
TEST_F(ShellTest, NoDialogProgramIsReportedByEveryCommandThatAsks) {
  dialogs->missing_program = std::string(kNoDialogProgram);
  app.document.nodes.push_back(prim(app.document, "Bolt"));
  app.selection = app.document.nodes.back().id;
  const std::pair<const char*, std::function<void()>> commands[] = {
      {"Open", [&] { perform_file_action(app, {FileAction::Open{}}); }},
      {"Save As", [&] { EXPECT_FALSE(app.save_document_as()); }},
      {"Save of an untitled document", [&] { EXPECT_FALSE(app.save_document()); }},
      {"Import Pack", [&] { run({Action::ImportPack{}}); }},
      {"Save Sel as Pack", [&] { run({Action::SaveSelectionAsPack{}}); }},
      {"Add Relief", [&] { run({Action::AddRelief{}}); }},
      {"Add Decal", [&] { run({Action::AddDecal{}}); }},
  };
  for (const auto& [what, command] : commands) {
    SCOPED_TRACE(what);
    app.status.reset();
    command();
    EXPECT_EQ(status_text(), "No file dialog program found: install zenity (or kdialog)");
    EXPECT_TRUE(status_is_error());
  }
  EXPECT_TRUE(dialogs->opened.empty());
  EXPECT_TRUE(dialogs->saved.empty());
  EXPECT_FALSE(app.project_path);
  // The Add commands still add their node, with the built-in picture.
  EXPECT_EQ(app.document.nodes.size(), 3u);
}

}  // namespace
}  // namespace kvx::test
