#pragma once

#include <QAccessible>

class QWidget;

namespace kaleidra {

class MessageList;

// What a screen reader sees of the chat's self-drawn lists.
//
// A MessageList is a list whose items are the rows on screen, each named with
// its line as drawn ("[CNP] ana_rp: Hola"), or one item with the empty text.
// Item objects are built only for rows someone asks about, so a list of
// 100,000 lines costs what its visible rows cost.
namespace chat_accessibility {

// Registers the chat's accessibility factory (Qt keeps one copy of it).
void install();

// Marks a plain widget (or label) with a role for assistive technology; its
// accessible name is what is read.
void setRole(QWidget* widget, QAccessible::Role role);

// Announces appended rows (no-op while no assistive technology listens).
void rowsInserted(MessageList* list, int first, int last);
// Forgets every item built for `list` (its rows now mean other lines).
void reset(MessageList* list);

}  // namespace chat_accessibility
}  // namespace kaleidra
