// Element animations of the drag kit.
