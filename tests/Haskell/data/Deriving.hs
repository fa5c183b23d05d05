-- Derived instances over types declared later in the module, over mutually recursive types and
-- over the types of an imported module.
module Deriving where

import DerivingTypes

data Pair = Pair Inner Inner deriving (Eq, Show)

data Inner = Inner Int deriving (Eq, Show)

-- An expression type and a statement type that refer to each other.
data Expr = Var String | Lit Int | Block [Stmt] Expr deriving (Eq, Ord, Show)

data Stmt = Assign String Expr | Print Expr deriving (Eq, Ord, Show)

-- Mutually recursive types with parameters: their contexts are found together.
data Forest a = Forest [Tree a] deriving (Eq, Show)

data Tree a = Tree a (Forest a) deriving (Eq, Show)

-- Only the parameter a field mentions is constrained.
data Outer a b = Outer (Holder b) deriving (Eq, Show)

data Holder c = Holder c deriving (Eq, Show)

data Line = Line [Token] (Tagged Int) deriving (Eq, Show)

samePair p = p == Pair (Inner 1) (Inner 2)

showPair = show (Pair (Inner 1) (Inner 2))

program = Block [Assign "x" (Lit 1), Print (Var "x")] (Var "x")

smaller e s = e < Block [s] e

describe (Tree x f) = show f ++ show x

sameTree t u = t == Tree 1 (Forest [u])

showOuter x = show (Outer (Holder x))

lineTokens (Line ts _) = ts

sameLine l = l == Line [Word "a"] (Tagged (Number 1) 2)
