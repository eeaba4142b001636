// Keeps a library whose sources are still to come buildable.
