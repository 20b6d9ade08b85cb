#pragma once
#include <memory>

namespace rf {

class DownloadEngine;

// What the whole program shares for the run: the download engine. The features keep their
// own state; the entry point owns this record and hands the engine to whoever needs it.
struct AppState {
    std::unique_ptr<DownloadEngine> downloadEngine;

    AppState();
    // Tears down what is left; no longer the record a program end tears down.
    ~AppState();
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;
};

// Creates the engine (no tasks).
void initDownloadObjects(AppState& state);
// Destroys the engine, which stops a running download. Later calls do nothing.
void tearDown(AppState& state);
// Makes `state` the record that every normal end of the program tears down (the message
// loop's end as well as endProgram), until it is destroyed.
void registerTearDown(AppState& state);

}  // namespace rf
