/*
 * Installs the callback that answers the codec's request for a save path with ChooseFileToSave.
 */
#include "codec/register_windows.h"

#include "app/file_dialogs.h"
#include "codec/attachment_file.h"

void RegisterCodecWindows() {
  SetSaveFileChooser([](const std::string& title, const std::string& name, const std::string& directory) {
    return ChooseFileToSave(title, name, directory, kFileDialogPlain);
  });
}
