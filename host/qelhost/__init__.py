"""The host: plays the service's host for a person (scripts/run's demo
visit) and for the client's tests.

framing  frames of host packets on the TCP byte stream
atoms    the atom-stream encoding: an encoder and a decoder
names    names of protocols and atoms in scripts
script   the readable scripts of what the host sends when
record   the record of everything the host sent and received
server   the TCP server and one session per client connection
mail     mail and mail lists from RFC 5322 messages; the mailbox the host keeps
news     newsgroup threads, the page of a group, postings the client sends
page     pages of rich-text markup with their pictures
"""
