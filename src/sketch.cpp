// The system sketch writer.
