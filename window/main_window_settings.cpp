// The members of TForm1 that keep the settings and switch the interface
// language.
#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QPushButton>
#include <QString>

#include "settings/languages.h"
#include "settings/settings_store.h"
#include "window/main_window.h"

namespace tarvelo {
namespace {

// A caption equal to the one shown is left alone. A control without an
// accessible name of its own is named by its caption; one that has a name
// gets the new caption as its name.
void SetCaption(QAbstractButton* control, std::string_view caption) {
  const QString text = QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size()));
  if (control->text() != text) control->setText(text);
  if (!control->accessibleName().isEmpty() && control->accessibleName() != text) {
    control->setAccessibleName(text);
  }
}

// The seven steps of a caption table, in their order. The marks are set one
// after the other, SLO first; an exclusive group may already have cleared
// the other one, which then is set to the state it has.
void ApplyCaptions(TForm1& form, const CaptionTable& table) {
  SetCaption(form.Button1, table.button1);
  SetCaption(form.Button2, table.button2);
  SetCaption(form.Button3, table.button3);
  SetCaption(form.CheckBox1, table.check_box1);
  if (form.SLO->isChecked() != table.slo_checked) form.SLO->setChecked(table.slo_checked);
  if (form.EN->isChecked() != table.en_checked) form.EN->setChecked(table.en_checked);
  form.Filter1->SetFilter(std::string(table.filter));
}

}  // namespace

void TForm1::FormCreate(QObject* /*Sender*/) { RegistryLoad(); }

void TForm1::SaveStringToRegistry(const std::string& key_path, const std::string& name,
                                  const std::string& text) {
  SaveSettingsString(key_path, name, text);
}

std::string TForm1::LoadStringFromRegistry(const std::string& key_path, const std::string& name,
                                           const std::string& default_text) {
  return LoadSettingsString(key_path, name, default_text);
}

void TForm1::RegistryLoad() {
  const std::string key(kSettingsKey);
  SaveStringToRegistry(key, "prisoten", "ja");
  SaveStringToRegistry(key, "verzija", "1.0");
}

void TForm1::SLOClick(QObject* /*Sender*/) { ApplyCaptions(*this, kSlovenianCaptions); }

void TForm1::ENClick(QObject* /*Sender*/) { ApplyCaptions(*this, kEnglishCaptions); }

void TForm1::FormClose(QObject* /*Sender*/, TCloseAction& /*Action*/) {
  SaveStringToRegistry(std::string(kSettingsKey), std::string(kLanguageValueName),
                       std::string(StoredLanguage(EN->isChecked())));
}

}  // namespace tarvelo
