// dialogs.h: the modal dialogs that input built-ins ask questions with. The game waits for
// the answer. Without a display, or under "-headless", no dialog shows and the default
// answer is given at once.
#pragma once

#include <string>

// Yes (the default) or No under the caption; 1 for Yes, 0 for No.
int Dialog_Question(const char* caption, const char* text);
// A text typed after the prompt, starting from `defaultText`: true and the text in *answer
// after OK, false after Cancel.
// Seam: the text-input dialog is not built yet; with a display it answers Cancel.
bool Dialog_InputQuery(const char* caption, const char* prompt, const char* defaultText, std::string* answer);
