#pragma once
// What the checkout's order dialogs decide, apart from their windows: the
// keys of the ID-digit keypad and what a closed keypad counts as, the panels
// of the similar-dish picker, and the values of the payment note. The
// windows (FrmCancelMsg.h, FrmDishSelect.h, FrmUserConfirm.h, FrmNote.h)
// only show what these give.

#include <QString>

#include <optional>
#include <vector>

class Twaress;

// ---- ID-digit keypad ----

// The keys by their tags: 0 to 9 the digits, then these two.
constexpr int kIdKeyX = 10;
constexpr int kIdKeyDelete = 11;
// The last characters of an identity-card number the customer types.
constexpr int kIdDigitsLength = 4;

// The entry after one key: a digit is added while fewer than four
// characters are there; X only as the fourth character; delete empties the
// whole entry. Any other tag leaves the entry as it is.
QString ApplyIdDigitKey(const QString& entry, int tag);

// What the keypad hands the checkout: the entry when the operator confirmed
// it with exactly four characters; otherwise empty. An empty answer names
// nobody: a cancelled or short entry must never match a person whose card
// number happens to be short or missing.
QString ConfirmedIdDigits(bool confirmed, const QString& entry);

// ---- similar-dish picker ----

// One element of the engine's candidate list.
struct TDishCandidate {
  QString foodId;     // "food_uuid"; empty when missing or not a text
  double score = 0;   // "score"; 0 when missing or not a number
};

// The elements of a candidate list, all of them, in order; nothing when the
// text is not a JSON array.
std::optional<std::vector<TDishCandidate>> ReadDishCandidates(const QString& text);

constexpr int kDishPanelCount = 6;

// What one candidate panel shows; the food identifier is what its button
// answers.
struct TDishPanelFill {
  QString name;
  QString price;  // "￥12.50"
  QString score;  // "0.97"
  QString foodId;
};

struct TDishPickerPlan {
  // An empty list, or one that does not read: the picker closes at once
  // with an empty answer.
  bool closeAtOnce = false;
  // "(n)" with n the number of elements, found in the catalogue or not.
  QString count;
  // The dishes found among the first six elements, in list order, one panel
  // each from the first; the panels after them are hidden.
  std::vector<TDishPanelFill> panels;
};

// The picker for a candidate list, each dish looked up by its Guid.
TDishPickerPlan PlanDishPicker(const QString& dishData, const Twaress& catalogue);

// ---- payment note ----

// The note text: items|total|rounded off|receivable|paid|change|method.
constexpr int kNoteFieldCount = 7;

struct TNoteValues {
  QString items;
  QString total;
  QString roundedOff;
  QString receivable;
  QString paid;
  QString change;
  QString method;
};

// The values the note shows: the count and the method as they stand, the
// five amounts each followed by a blank and the currency unit. Nothing when
// the text holds fewer than seven fields.
std::optional<TNoteValues> ReadNoteText(const QString& text, const QString& currencyUnit);
