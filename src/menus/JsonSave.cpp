#include "menus/JsonSave.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "menus/ReplaceFile.h"
#include "menus/SaveFormat.h"

namespace ttt {

std::string JsonSave::GetSaveFile(int index) const { return dataFolder_ + "/" + (index == 0 ? _NewGame : _Settings); }

void JsonSave::Save(const SettingsData& data) const {
  const std::string json = ToJson(data);
  log_->Info("Settings json = " + json);
  ReplaceFile(GetSaveFile(1), json);
}

void JsonSave::Save(const NewGameData& data) const { ReplaceFile(GetSaveFile(0), ToJson(data)); }

SettingsData JsonSave::LoadSettingsData() const { return Load<SettingsData>(1, SettingsFromJson); }

NewGameData JsonSave::LoadNewGameData() const { return Load<NewGameData>(0, NewGameFromJson); }

template <class Record, class Parse>
Record JsonSave::Load(int index, Parse parse) const {
  namespace fs = std::filesystem;
  const std::string path = GetSaveFile(index);
  const std::string name = index == 0 ? _NewGame : _Settings;
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (!fs::exists(status)) return Record{};

  std::ifstream in(path, std::ios::binary);
  if (!fs::is_regular_file(status) || !in) {
    log_->Error(name + " cannot be read; using the defaults");
    return Record{};
  }
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  in.close();

  try {
    std::vector<std::string> outOfRange;
    Record record = parse(text, outOfRange);
    for (const std::string& line : outOfRange) log_->Error(name + ": " + line);
    return record;
  } catch (const BrokenRecord& broken) {
    // Kept aside rather than overwritten, so the player's data can still be recovered by hand.
    const std::string kept = path + ".bad";
    fs::rename(path, kept, error);
    log_->Error(name + " is unusable (" + broken.what() + "); using the defaults" +
                (error ? std::string(" and leaving it in place") : "; it is kept as " + name + ".bad"));
    return Record{};
  }
}

}  // namespace ttt
