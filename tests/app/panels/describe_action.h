/*
 * Turns each Action into one short line of text: the action's kind followed by the ids it carries.
 * A test can then compare a whole queued list of actions with a single EXPECT_EQ on string
 * vectors. `describe(const Action&)` uses `opt_id` for optional ids. The vector overload applies
 * it to each element in order.
 */
#pragma once
// Actions as short texts, so a test compares whole sequences at once.
#include <string>
#include <vector>

#include <fmt/format.h>

#include "shell/app.h"

namespace kvx::test {

// An empty optional prints as "none", so clearing the selection with no id describes as "Select
// none".
inline std::string opt_id(const std::optional<NodeId>& id) { return id ? std::to_string(*id) : "none"; }

inline std::string describe(const Action& a) {
  // The generic lambda is instantiated once per alternative of `a.v`, and the `if constexpr` chain
  // keeps only the branch matching that type. Any alternative not listed falls to "other", so two
  // different unlisted actions describe identically and would compare equal.
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, Action::Select>) return "Select " + opt_id(v.id);
        else if constexpr (std::is_same_v<T, Action::ToggleVisible>) return fmt::format("ToggleVisible {}", v.id);
        else if constexpr (std::is_same_v<T, Action::ToggleLocked>) return fmt::format("ToggleLocked {}", v.id);
        else if constexpr (std::is_same_v<T, Action::ToggleExpanded>) return fmt::format("ToggleExpanded {}", v.id);
        else if constexpr (std::is_same_v<T, Action::CycleOp>) return fmt::format("CycleOp {}", v.id);
        else if constexpr (std::is_same_v<T, Action::MoveNode>)
          return fmt::format("MoveNode {} -> {}@{}", v.node, opt_id(v.parent), v.index);
        else if constexpr (std::is_same_v<T, Action::Duplicate>) return fmt::format("Duplicate {}", v.id);
        else if constexpr (std::is_same_v<T, Action::Delete>) return fmt::format("Delete {}", v.id);
        else if constexpr (std::is_same_v<T, Action::Group>) return fmt::format("Group {}", v.id);
        else if constexpr (std::is_same_v<T, Action::Ungroup>) return fmt::format("Ungroup {}", v.id);
        else if constexpr (std::is_same_v<T, Action::SetOrientationStandard>)
          return fmt::format("SetOrientationStandard {}", v.id);
        else if constexpr (std::is_same_v<T, Action::MakeComponent>) return fmt::format("MakeComponent {}", v.id);
        else if constexpr (std::is_same_v<T, Action::MakeUnique>) return fmt::format("MakeUnique {}", v.id);
        else if constexpr (std::is_same_v<T, Action::DeleteUnusedComponent>)
          return fmt::format("DeleteUnusedComponent {}", v.id);
        else if constexpr (std::is_same_v<T, Action::StartPlacing>) {
          // A Component target prints its node id. Any other target is read with `std::get` as a
          // Part and prints its string id, e.g. "StartPlacing part knob".
          if (const auto* c = std::get_if<PlaceTarget::Component>(&v.target.v))
            return fmt::format("StartPlacing component {}", c->id);
          return "StartPlacing part " + std::get<PlaceTarget::Part>(v.target.v).id;
        } else if constexpr (std::is_same_v<T, Action::ImportPack>) return "ImportPack";
        else if constexpr (std::is_same_v<T, Action::SaveSelectionAsPack>) return "SaveSelectionAsPack";
        else if constexpr (std::is_same_v<T, Action::Frame>) return "Frame " + opt_id(v.id);
        else return "other";
      },
      a.v);
}

// The output keeps the input order, so a mismatch shows the position where two action sequences
// diverge.
inline std::vector<std::string> describe(const std::vector<Action>& list) {
  std::vector<std::string> out;
  for (const Action& a : list) out.push_back(describe(a));
  return out;
}

}  // namespace kvx::test
