import QtQuick
import QuenMark

// A wallet sheet's content built from its file (`file`) with its model, as a sheet's `content`:
// the panel names no sheet's type, so a start loads and compiles a sheet's files only when that
// sheet first opens. The model is made with the content, so its state starts fresh at each opening.
Loader {
    id: content
    property url file
    property QtObject model: null

    Component.onCompleted: setSource(file, { model: model })
    onModelChanged: if (item) item.model = model
}
