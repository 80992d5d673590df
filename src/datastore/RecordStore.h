#pragma once
// Plugs the trade side of the data store into the run-time context: one
// trade and one detail container, the record queues and the two threads of
// the data store. AttachDataStore calls it after the master-data containers.

class TAppRunClass;

// Makes the trade and detail containers, opens the record queues (the
// archive queue, then the pending queue; on failure the context has none and
// the reason is in the main log) and registers the network check and the
// record writer with the context's thread table.
void AttachRecordStore(TAppRunClass& context);

// The pending queue is open and working: a trade handed to it now is kept.
// The checkout takes no money while this is false.
bool RecordQueueWorking(const TAppRunClass& context);
