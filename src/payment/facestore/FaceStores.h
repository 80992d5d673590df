#pragma once
// Plugs the two face feature stores into the run-time context: the start-up
// calls AttachFaceStores right after it made the context (and attached the
// data store). The context frees them with itself, after the data store.
// While FaceFeatures exists it is the payment services' person lookup
// (payment::PaymentServices().Get().persons): the device payment thread
// turns a card number into a person and finds the person's customer type
// through it.

class TAppRunClass;

namespace payment::facestore {

// Makes FaceFeatures and SimilarFaces, both empty and not loaded, and
// registers FaceFeatures as the person lookup; freeing FaceFeatures takes
// the registration away again.
void AttachFaceStores(TAppRunClass& context);

}  // namespace payment::facestore
