// Platform-free pieces of the tuner live beside this file.
