#pragma once
// Plugs the codec into the frame: the Save Attachment dialog used when
// attachments are not saved automatically.
void RegisterCodecWindows();
