/*
 * Checks the platform layer against the real process environment: folder lookup from XDG
 * variables, the user-dirs file and HOME, child processes started from an argument vector, the
 * argument lists built for the zenity and kdialog file pickers, the PATH search that picks between
 * them, thread naming and run-time library loading. EnvVar changes process-wide variables for one
 * scope, and scopes are nested so that inner values are put back before outer ones. The folder
 * lookups and the dialog object are called again after each environment change, and each call
 * shows the new state, so none of these answers is fixed when the object is made.
 */
#include <gtest/gtest.h>
#include <pthread.h>
#include <stdlib.h>

#include <fstream>
#include <thread>

#include "platform/platform.h"
#include "support/temp_dir.h"

namespace kvx {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for one scope and puts the old value back.
struct EnvVar {
  // Variable to restore when the scope ends.
  std::string name;
  // Empty when the variable was unset beforehand, so the destructor unsets it again instead of
  // setting it to an empty string.
  std::optional<std::string> old;
  // A null value unsets the variable, which lets a test make HOME or XDG_DOCUMENTS_DIR absent.
  EnvVar(const char* n, const char* v) : name(n) {
    // The old value is copied into a std::string at once, because the pointer from getenv may no
    // longer be valid after the setenv that follows.
    if (const char* o = getenv(n)) old = o;
    if (v) setenv(n, v, 1);
    else unsetenv(n);
  }
  // Destructors run in reverse order of declaration, so a later EnvVar for the same name (no_home
  // after home) restores its value first and the earlier one then puts back the original.
  ~EnvVar() {
    if (old) setenv(name.c_str(), old->c_str(), 1);
    else unsetenv(name.c_str());
  }
};

// Lookup order: the XDG_DOCUMENTS_DIR variable, then the user-dirs.dirs file under
// XDG_CONFIG_HOME, then HOME/Documents.
TEST(Folders, DocumentsFollowsXdgThenUserDirsThenHome) {
  test::TempDir dir;
  {
    // The inner block ends before the next lookup, so the variable is gone again for the
    // fallbacks.
    EnvVar docs("XDG_DOCUMENTS_DIR", (dir.path / "Docs").c_str());
    EXPECT_EQ(documents_dir(), dir.path / "Docs");
  }
  // Unset so that the later lookups have to reach the file and HOME fallbacks.
  EnvVar docs("XDG_DOCUMENTS_DIR", nullptr);
  EnvVar home("HOME", (dir.path / "home").c_str());
  EnvVar cfg("XDG_CONFIG_HOME", (dir.path / "cfg").c_str());
  // No user-dirs file exists yet, so the result is HOME plus Documents.
  EXPECT_EQ(documents_dir(), dir.path / "home/Documents");
  fs::create_directories(dir.path / "cfg");
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // lookup; the comment line is skipped and $HOME is replaced by the HOME variable, giving
  // <tmp>/home/Papers.
  std::ofstream(dir.path / "cfg/user-dirs.dirs") << "# comment\nXDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n";
  EXPECT_EQ(documents_dir(), dir.path / "home/Papers");
  // Opening the stream again truncates the file, so only the absolute entry remains, and it is
  // taken as it stands.
  std::ofstream(dir.path / "cfg/user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"/srv/docs\"\n";
  EXPECT_EQ(documents_dir(), fs::path("/srv/docs"));
  // With HOME removed the lookup gives no value, even though the file still names an absolute
  // folder.
  EnvVar no_home("HOME", nullptr);
  EXPECT_FALSE(documents_dir().has_value());
}

TEST(Folders, RoamingFolder) {
  {
    // An absolute XDG_CONFIG_HOME is used directly, with the app folder name appended.
    EnvVar cfg("XDG_CONFIG_HOME", "/x/cfg");
    EXPECT_EQ(roaming_app_dir(), fs::path("/x/cfg/kestrova"));
  }
  // A relative XDG_CONFIG_HOME is ignored and the lookup falls back to HOME/.config.
  EnvVar relative("XDG_CONFIG_HOME", "relative");
  EnvVar home("HOME", "/h");
  EXPECT_EQ(roaming_app_dir(), fs::path("/h/.config/kestrova"));
  // With no usable XDG_CONFIG_HOME and no HOME, there is no roaming folder at all.
  EnvVar no_home("HOME", nullptr);
  EXPECT_FALSE(roaming_app_dir().has_value());
}

TEST(Process, ArgumentsReachTheChildUntouchedByAShell) {
  // printf repeats "%s|" once per argument; a shell would have split "a b", expanded $HOME, run
  // the echo and the backquoted command, and the expected output shows that none of this happened.
  auto r = run_process({"printf", "%s|", "a b", "$HOME", "; echo no", "`x`"});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->exit_code, 0);
  EXPECT_EQ(r->out, "a b|$HOME|; echo no|`x`|");
  // A nonzero exit status still counts as success; the exit code is simply reported.
  auto f = run_process({"false"});
  ASSERT_TRUE(f.ok());
  EXPECT_EQ(f->exit_code, 1);
  // Only a program that cannot be started makes the result an error.
  EXPECT_FALSE(run_process({"no-such-program-kvx"}).ok());
  // The second argument caps the captured output: head writes 100000 bytes, but only the first 10
  // are kept.
  auto capped = run_process({"head", "-c", "100000", "/dev/zero"}, 10);
  ASSERT_TRUE(capped.ok());
  EXPECT_EQ(capped->out.size(), 10u);
}

TEST(FileDialogs, ArgumentVectors) {
  // Each extension is given in lower and upper case, the label is passed through unchanged, and
  // the start folder gets a trailing slash so that the picker opens inside it.
  OpenDialog open{{"Images (PNG, JPG, WebP, BMP)", {"png", "jpg"}}, fs::path("/pics")};
  EXPECT_EQ(zenity_open_args(open),
            (std::vector<std::string>{"zenity", "--file-selection",
                                      "--file-filter=Images (PNG, JPG, WebP, BMP) | *.png *.PNG *.jpg *.JPG",
                                      "--filename=/pics/"}));
  // For saving, the suggested name is joined to the start folder, and overwriting is confirmed by
  // the dialog.
  SaveDialog save{{"Kestrova project", {"kvx"}}, "Untitled.kvx", fs::path("/w")};
  EXPECT_EQ(zenity_save_args(save),
            (std::vector<std::string>{"zenity", "--file-selection", "--save", "--confirm-overwrite",
                                      "--file-filter=Kestrova project | *.kvx *.KVX", "--filename=/w/Untitled.kvx"}));
  // kdialog takes the start path as a positional argument and the filter in the form "label
  // (patterns)".
  EXPECT_EQ(kdialog_save_args(save),
            (std::vector<std::string>{"kdialog", "--getsavefilename", "/w/Untitled.kvx",
                                      "Kestrova project (*.kvx *.KVX)"}));
  // Without a start folder kdialog is still given an absolute path as its third argument.
  auto k = kdialog_open_args({{"Kestrova project", {"kvx"}}, std::nullopt});
  EXPECT_TRUE(fs::path(k[2]).is_absolute());
}

TEST(FileDialogs, NativeDialogsFindTheirProgramInPath) {
  test::TempDir dir;
  // PATH holds only an empty temporary folder, so neither dialog program can be found.
  EnvVar path("PATH", dir.path.c_str());
  auto dialogs = native_file_dialogs();
  const OpenDialog open{{"Kestrova project", {"kvx"}}, std::nullopt};
  // When no program is found, unavailable() gives the kNoDialogProgram text, and open_file gives
  // no path instead of failing hard.
  EXPECT_EQ(dialogs->unavailable(), std::string(kNoDialogProgram));
  EXPECT_FALSE(dialogs->open_file(open));
  // kdialog serves when zenity is missing; zenity is preferred once it appears.
  // A stand-in prints the chosen file as the real programs do.
  auto stand_in = [&](const char* name, const char* answer) {
    // The script prints a fixed path, since the dialog's answer is read from the program's
    // standard output; owner_all makes it executable.
    std::ofstream(dir.path / name) << "#!/bin/sh\necho '" << answer << "'\n";
    fs::permissions(dir.path / name, fs::perms::owner_all);
  };
  stand_in("kdialog", "/k/chosen.kvx");
  // The dialogs object was created before kdialog existed, so PATH is searched again on each call.
  EXPECT_FALSE(dialogs->unavailable());
  EXPECT_EQ(dialogs->open_file(open), fs::path("/k/chosen.kvx"));
  // Once zenity is also present it is chosen over kdialog, as the zenity path in the answer shows.
  stand_in("zenity", "/z/chosen.kvx");
  EXPECT_EQ(dialogs->save_file({{"Kestrova project", {"kvx"}}, "a.kvx", std::nullopt}), fs::path("/z/chosen.kvx"));
}

// Thread names are cut to 15 bytes because the pthread name limit is 16 bytes including the
// terminator; the 23-byte name keeps its first 15.
TEST(Threads, NamesAreCutTo15Bytes) {
  std::string name;
  // The name is set and read inside the new thread, because set_current_thread_name only acts on
  // the calling thread.
  std::thread t([&] {
    set_current_thread_name("kestrova-update-install");
    // The buffer is zeroed and larger than the limit, so the name read back is always terminated.
    char buf[32] = {};
    pthread_getname_np(pthread_self(), buf, sizeof buf);
    name = buf;
  });
  t.join();
  EXPECT_EQ(name, "kestrova-update");
}

// The updater's libraries are opened this way when first needed; a library or
// function that is missing is an answer the caller can show, not a crash.
TEST(Libraries, OpenedWhenAskedAndWhatIsMissingIsAnError) {
  // The system zlib is used as a library that is sure to be installed.
  auto zlib = open_library("libz.so.1");
  ASSERT_TRUE(zlib) << zlib.error();
  const char* (*version)() = nullptr;
  // find_function stores the resolved address through the typed function-pointer reference and
  // reports whether the symbol was found.
  ASSERT_TRUE(find_function(*zlib, "zlibVersion", version));
  EXPECT_STRNE(version(), "");
  int (*none)() = nullptr;
  EXPECT_FALSE(find_function(*zlib, "kestrova_no_such_function", none));
  // On a missing symbol the pointer is left null.
  EXPECT_EQ(none, nullptr);

  auto missing = open_library("libkestrova-no-such-library.so.1");
  ASSERT_FALSE(missing);
  // The error text names the library, so a caller can show which one is missing.
  EXPECT_NE(missing.error().find("libkestrova-no-such-library.so.1"), std::string::npos) << missing.error();
  // A default-constructed SharedLibrary has no handle, and a lookup through it gives null.
  EXPECT_EQ(library_symbol(SharedLibrary{}, "zlibVersion"), nullptr);
}

}  // namespace
}  // namespace kvx
