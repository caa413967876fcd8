// scene setup tests
