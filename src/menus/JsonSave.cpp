/*
 * Pairs each of the two records with its index, file name and JSON conversion, and leaves the file
 * work to SaveRecordFile and LoadRecordFile, so both records are handled alike when a file is
 * missing or broken.
 */
#include "menus/JsonSave.h"

#include "menus/RecordFile.h"
#include "menus/SaveFormat.h"

namespace ttt {

std::string JsonSave::GetSaveFile(int index) const { return dataFolder_ + "/" + (index == 0 ? _NewGame : _Settings); }

void JsonSave::Save(const SettingsData& data) const {
  const std::string json = ToJson(data);
  log_->Info("Settings json = " + json);
  SaveRecordFile(GetSaveFile(1), _Settings, json);
}

void JsonSave::Save(const NewGameData& data) const { SaveRecordFile(GetSaveFile(0), _NewGame, ToJson(data)); }

SettingsData JsonSave::LoadSettingsData() const { return Load<SettingsData>(1, SettingsFromJson); }

NewGameData JsonSave::LoadNewGameData() const { return Load<NewGameData>(0, NewGameFromJson); }

template <class Record, class Parse>
Record JsonSave::Load(int index, Parse parse) const {
  // The index picks the path and the name used in messages, so it must belong to the same record
  // as the parser.
  return LoadRecordFile<Record>(GetSaveFile(index), index == 0 ? _NewGame : _Settings, *log_, parse);
}

}  // namespace ttt
