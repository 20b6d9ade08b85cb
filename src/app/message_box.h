#pragma once
#include <functional>
#include <optional>
#include <string>

namespace rf {

enum class MessageButtons { Ok, YesNo };
// The answers, numbered as the system's message boxes number them.
enum MessageAnswer : int { kAnswerOk = 1, kAnswerCancel = 2, kAnswerYes = 6, kAnswerNo = 7 };

// Every message and question of the program goes through here: an application-modal box
// without a parent, titled "信息：" unless a title is given. Texts are system text. A question
// (YesNo) is answered `enterAnswer` by Enter: "否" unless given, as most questions clear or
// replace something and a key pressed for something else must not do it.
int messageBox(const std::string& ansiText, const std::optional<std::string>& ansiTitle = std::nullopt,
               MessageButtons buttons = MessageButtons::Ok, MessageAnswer enterAnswer = kAnswerNo);

// Answers the boxes instead of showing them (tests); an empty handler restores the boxes.
using MessageBoxHandler =
    std::function<int(const std::string& ansiText, const std::string& ansiTitle, MessageButtons buttons)>;
void setMessageBoxHandler(MessageBoxHandler handler);

}  // namespace rf
