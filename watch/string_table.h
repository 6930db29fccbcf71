// The console's texts in English and Korean, chosen by the system's language.
//
// Three tables per language, as in the console's resources: the string table
// (LoadText), the menus (LoadMenuText) and the dialog templates
// (LoadDialogText). When an id is missing from the chosen language the given
// English default is used.
#pragma once

#include <QString>
#include <optional>

namespace quorin {

enum class UiLanguage { English, Korean };

enum class TextTable { Strings, Menu, Dialog };

// Language of the user interface as the system selects it: Korean when the
// first UI language of the system locale is Korean, English otherwise.
UiLanguage SystemUiLanguage();

// Language the texts are loaded in: the system's, decided at the first call.
UiLanguage CurrentUiLanguage();

// Text of `id` in `table` for `language`, or nothing when the id is missing.
// Dialog ids combine the template and control: DialogTextId(template, control).
std::optional<QString> FindText(UiLanguage language, TextTable table, int id);

constexpr int DialogTextId(int templateId, int controlId) { return templateId * 10000 + controlId; }

// Control id 0 of a dialog template stands for its title.
constexpr int kDialogTitle = 0;
constexpr int kDialogOkButton = 1;

QString LoadText(int id, const QString& defaultText);
QString LoadMenuText(int commandId, const QString& defaultText);
QString LoadDialogText(int templateId, int controlId, const QString& defaultText);

}  // namespace quorin
