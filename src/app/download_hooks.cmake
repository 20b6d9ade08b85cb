# The download side's window events: batch queue, resolution, progress, single download,
# playback and the sound-list menu, in place of the empty hooks.
set(RF_DOWNLOAD_HOOK_SOURCES download_hooks.cpp)
set(RF_DOWNLOAD_HOOK_LIBS rf_queue rf_player rf_http)
