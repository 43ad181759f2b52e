#pragma once
// Shared pieces of the application-state tests: scripted file dialogs, a clock
// the test moves, and small document builders.
#include <gtest/gtest.h>

#include <deque>

#include "scene/factories.h"
#include "scene/tree.h"
#include "shell/app.h"

namespace kvx::test {

// Answers dialogs from a script (none = cancel) and records what was asked.
class FakeDialogs : public FileDialogs {
 public:
  std::deque<std::optional<std::filesystem::path>> answers;
  std::vector<OpenDialog> opened;
  std::vector<SaveDialog> saved;
  std::optional<std::string> missing_program;  // set: no dialog can be shown

  std::optional<std::string> unavailable() const override { return missing_program; }

  std::optional<std::filesystem::path> open_file(const OpenDialog& d) override {
    opened.push_back(d);
    return next();
  }
  std::optional<std::filesystem::path> save_file(const SaveDialog& d) override {
    saved.push_back(d);
    return next();
  }

 private:
  std::optional<std::filesystem::path> next() {
    if (answers.empty()) return std::nullopt;
    auto a = answers.front();
    answers.pop_front();
    return a;
  }
};

struct FakeClock {
  TimePoint t = TimePoint{} + std::chrono::hours(1);
  std::function<TimePoint()> fn() {
    return [this] { return t; };
  }
  void advance(std::chrono::milliseconds ms) { t += ms; }
};

// An App with no window and no compiled program, on a given document.
class ShellTest : public ::testing::Test {
 protected:
  App app;
  std::shared_ptr<FakeDialogs> dialogs = std::make_shared<FakeDialogs>();
  FakeClock clock;

  void SetUp() override {
    app.dialogs = dialogs;
    app.clock = clock.fn();
  }
  void run(Action a) {
    app.actions.push_back(std::move(a));
    apply_actions(app);
  }
  Node& node(NodeId id) {
    Node* n = find_mut(app.document, id);
    EXPECT_NE(n, nullptr) << "no node " << id;
    return *n;
  }
  std::string status_text() const { return app.status ? app.status->text : std::string("<none>"); }
  bool status_is_error() const { return app.status && app.status->is_error; }
};

inline Node prim(Document& d, std::string name, Shape s = {Shape::Sphere{5}}) {
  Node n = new_primitive_node(d, std::move(s));
  n.name = std::move(name);
  return n;
}

inline Node group_of(Document& d, std::string name, std::vector<Node> kids) {
  Node g = new_group_node(d);
  g.name = std::move(name);
  *g.children() = std::move(kids);
  return g;
}

// Ids of a list, in order.
inline std::vector<NodeId> ids(const std::vector<Node>& list) {
  std::vector<NodeId> out;
  for (const auto& n : list) out.push_back(n.id);
  return out;
}

}  // namespace kvx::test
