#pragma once
// Plugs the data store into the run-time context: the start-up calls
// AttachDataStore right after it made the context. From then on
// TAppRunClass::InitDBConnection hands the connection parameters to the pool
// as a whole, and TAppRunClass::LoadDataFromDB loads the master data.

class TAppRunClass;

// Makes the pool (log level 3) and the containers, in the order the context
// frees them in reverse, and installs the context's data-store hooks.
void AttachDataStore(TAppRunClass& context);

// Meals, card lists (only when the meals loaded), dishes, dish arrangement;
// each step's log line goes to the main log first. The result is the
// arrangement's.
bool LoadDataFromDB(TAppRunClass& context);
