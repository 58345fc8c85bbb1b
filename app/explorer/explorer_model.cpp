#include "explorer/explorer_model.h"

#include "backend/api_requests/response_wipe.h"

using namespace tarnwell::core;

void ExplorerModel::dispose()
{
    // The fields are released with the screen's widgets; here only the model's hold on them ends.
    documentIdFocusNode.clear();
    documentIdController.clear();
    secretKeyFocusNode.clear();
    secretKeyController.clear();
    clearResults();
}

void ExplorerModel::clearResults()
{
    if (fetchResult) {
        wipeAndRelease(*fetchResult);
    }
    fetchResult.reset(); // the texts wipe the body's buffer themselves if they hold it last
    unwrappedText.reset();
    payloadText.reset();
    decryptedText.reset();
}
