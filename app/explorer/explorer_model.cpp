#include "explorer/explorer_model.h"

void ExplorerModel::dispose()
{
    // The fields are released with the screen's widgets; here only the model's hold on them ends.
    documentIdFocusNode.clear();
    documentIdController.clear();
    secretKeyFocusNode.clear();
    secretKeyController.clear();
}

void ExplorerModel::clearResults()
{
    fetchResult.reset();
    unwrappedText.reset();
    payloadText.reset();
    decryptedText.reset();
}
