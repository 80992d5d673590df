#pragma once
// The face-pass platform's module: its start offers the payment side a
// client factory (each payment thread makes its own client, which reads the
// role table the keeper loads) and hands the keeper thread to every
// run-time context made while it runs; its end takes both back.

namespace vexa {

void InitVexaModule();
void FinalizeVexaModule();

}  // namespace vexa
