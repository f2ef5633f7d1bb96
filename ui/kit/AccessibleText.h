// SPDX-License-Identifier: MIT
#pragma once
// A line edit as a screen reader reads it.
class QAccessibleInterface;
class QLineEdit;

namespace kit {

// What Qt 6.4 tells of a line edit (role, name, value, states, caret, selection, character places,
// editing, the hidden text of a password), with one difference: the text at, before and after an
// offset, by characters, words, sentences or lines, is found here. Qt 6.4's own search never returns
// for a word or a sentence at the end of a text, nor for a word at the start of a text that begins
// with a space or a sign, and a screen reader asks for the word at the caret at every Ctrl+Left and
// Ctrl+Right. The spans are Qt's wherever Qt answers; where it would loop, the word or sentence at the
// end of a text is the last one, and the one at the start is what lies before the first word.
QAccessibleInterface* NewLineEditAccessible(QLineEdit* edit);

} // namespace kit
